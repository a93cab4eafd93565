// spincheck: checks a set of numbered screens the way a door will use it, and draws what
// each kind of caller sees of every screen.
//
//   spincheck <textdir> <howmany> [--door SPINOUT|SPINHELLO|SPINGATE] [--out DIR] [--page N]
//
// textdir is the DOS path the BBS passes the door (C:\BBS\TEXT1\), on the drives of the
// PC_DRIVE_x settings as the door sees them, or a host folder (a path with a '/'); howmany is
// read as the door reads it. One table row per screen number, then the files the door never
// draws. The pictures come from the door itself: for each screen the built door runs on a
// scratch BBS with the caller's line in a file, once for an ANSI caller and once for a
// plain-text caller; a terminal (libvterm) carries out those bytes and libansilove draws its
// screen. The caller answers each prompt the door reports with a Space. Exit code 0 when
// every number has a rendition, 1 when one has none, 2 for a usage error or a check that
// could not run (a screen the door did not show whole).
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/util.h"
#include "hostprog/settings.h"
#include "picker/variant.h"
#include "platform/host/pc/cp437.h"
#include "platform/host/pc/dosfs.h"
#include "platform/host/pc/install.h"
#include "tools/spincheck/pictures.h"
#include "tools/spincheck/screens.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: spincheck <textdir> <howmany> [--door SPINOUT|SPINHELLO|SPINGATE] [--out DIR]"
    " [--page N]\n"
    "  textdir  the text folder as the BBS passes it to the door, e.g. C:\\BBS\\TEXT1\\\n"
    "           (drives as PC_DRIVE_C and the other PC_DRIVE_x settings map them)\n"
    "  howmany  the number of screens, as the door's third argument\n"
    "  --door   which door's screens: SPINOUT (LOFF), SPINHELLO (WEL), SPINGATE (LIN);\n"
    "           SPINOUT when not given\n"
    "  --out    folder for the pictures; ./spincheck-<door> when not given (the system's\n"
    "           temporary folder if that would lie inside the text folder)\n"
    "  --page   the callers' page length in lines (the door record's PageLength): 23\n"
    "exit code: 0 every number has a rendition, 1 some number has none, 2 usage error or a\n"
    "           screen the door did not show whole\n";

// textdir and howmany are kept as typed. Parse checks only that both are there, and main reads
// them by the door's rules later.
struct Options {
    std::string textdir;
    std::string howmany;
    // Points into the kVariants table, which Options does not own. Its first entry is the default
    // door.
    const picker::Variant* variant = &picker::kVariants[0];
    std::string out;
    // Parse lets only 1 to 255 replace this default.
    int page = 23;
};

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so a byte from 0x80 up must pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the options, or an empty optional with the complaint in error.
std::optional<Options> Parse(int argc, char** argv, std::string& error) {
    Options o;
    std::vector<std::string> positional;
    // Options may stand before, between or after the two positional arguments. Only a leading
    // double dash marks an option, so an argument such as -x counts as positional.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--door" || arg == "--out" || arg == "--page") {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // The next argument is the value whatever it looks like: "--out --page" asks for a
            // folder named --page. The extra ++i keeps the loop from reading the value again as an
            // argument of its own.
            const std::string value = argv[++i];
            if (arg == "--door") {
                auto it = std::find_if(std::begin(picker::kVariants), std::end(picker::kVariants),
                                       [&](const picker::Variant& v) {
                                           // strcasecmp needs zero-terminated text, hence the
                                           // std::string built from program. Case is ignored, so
                                           // spingate finds SPINGATE.
                                           return strcasecmp(std::string(v.program).c_str(),
                                                             value.c_str()) == 0;
                                       });
                if (it == std::end(picker::kVariants)) {
                    error = "no door " + value + ": SPINOUT, SPINHELLO or SPINGATE";
                    return std::nullopt;
                }
                o.variant = &*it;
            } else if (arg == "--out") {
                o.out = value;
            } else {
                char* end = nullptr;
                long page = std::strtol(value.c_str(), &end, 10);
                // strtol stops at the first character it cannot use, so "12x" leaves end on the x
                // and is refused. An empty value would leave end on the terminating zero and needs
                // its own test. A number too large for a long is clamped by strtol and then fails
                // the 255 limit.
                if (value.empty() || *end != '\0' || page < 1 || page > 255) {
                    error = "--page takes a number of lines, 1 to 255";
                    return std::nullopt;
                }
                o.page = static_cast<int>(page);
            }
        } else if (arg.rfind("--", 0) == 0) {
            error = "unknown option " + arg;
            return std::nullopt;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        error = positional.size() < 2 ? "textdir and howmany are needed" : "too many arguments";
        return std::nullopt;
    }
    o.textdir = positional[0];
    o.howmany = positional[1];
    return o;
}

// A dash means there is no such file, while 0 means the file exists and is empty, a case FileNotes
// remarks on.
std::string Size(const spincheck::Rendition& r) {
    return r.Exists() ? std::to_string(r.bytes.size()) : "-";
}

// Only exactly 1 takes the singular, so 0 would read as "0 bytes".
std::string Plural(std::size_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// CP437 text as this terminal shows it.
std::string Glyphs(const std::string& cp437) {
    // The cast keeps the table index in 0 to 255. A plain char may be negative for the graphics
    // bytes, which would index in front of the table.
    std::string utf8;
    for (char c : cp437) utf8 += host::kCp437Utf8[static_cast<unsigned char>(c)];
    return utf8;
}

// "3 colour codes", and the forms of a kind of code, the first four.
std::string CodeList(const spincheck::CodeForms& codes, const std::string& one,
                     const std::string& many) {
    return Plural(static_cast<std::size_t>(codes.count), one, many);
}

std::string FormList(const spincheck::CodeForms& codes) {
    std::string list;
    for (std::size_t i = 0; i < codes.forms.size() && i < 4; ++i) {
        if (i > 0) list += ", ";
        list += Glyphs(codes.forms[i]);
    }
    if (codes.forms.size() > 4) list += ", ...";
    return list;
}

// What the file's own bytes say: an empty file, a Ctrl-Z before its end, colour codes the
// door drops or takes otherwise than meant, UTF-8.
void FileNotes(const spincheck::Rendition& r, std::vector<std::string>& notes) {
    const std::string ext(r.extension);
    if (r.bytes.empty()) notes.push_back(ext + " is empty: the caller gets nothing of it");
    const std::size_t end = r.bytes.find('\x1a');
    if (end != std::string::npos && end + 1 < r.bytes.size()) {
        const std::string rest = r.bytes.substr(end + 1);
        const bool sauce = rest.rfind("SAUCE", 0) == 0 || rest.rfind("COMNT", 0) == 0;
        notes.push_back(
            ext + ": Ctrl-Z at byte " + std::to_string(end) + " ends the screen" +
            (sauce ? " (a SAUCE record follows)"
                   : ": the " + Plural(rest.size(), "byte", "bytes") + " after it never show"));
    }
    const spincheck::FileFacts facts = spincheck::MeasureFile(r.bytes);
    if (facts.dead_codes.count > 0)
        notes.push_back(
            ext + ": " + CodeList(facts.dead_codes, "colour code", "colour codes") +
            " with a digit other than 0-9 or A-F (upper case): " + FormList(facts.dead_codes) +
            ": each vanishes, and the colour of that digit is never set");
    if (facts.cut_codes.count > 0)
        notes.push_back(ext + ": " + CodeList(facts.cut_codes, "colour code", "colour codes") +
                        " cut short by a line end or the file's end: " + FormList(facts.cut_codes) +
                        ": one with its background digit alone sets that background, with grey "
                        "text for 0 and blue for 1 to 7; one without digits sets nothing");
    if (facts.eaten_codes.count > 0)
        notes.push_back(ext + ": " + CodeList(facts.eaten_codes, "colour code", "colour codes") +
                        " right after an @ token, whose closing @ is the code's: " +
                        FormList(facts.eaten_codes) +
                        ": the door shows the token and the code as text");
    if (facts.utf8_bom || facts.utf8_sequences > 0) {
        std::string what;
        if (facts.utf8_bom) what = "a UTF-8 byte-order mark";
        if (facts.utf8_sequences > (facts.utf8_bom ? 1 : 0))
            what += std::string(what.empty() ? "" : " and ") + "UTF-8 characters";
        notes.push_back(ext + ": " + what +
                        ": the door sends bytes as they are, so a CP437 caller sees each as a "
                        "pair or three of CP437 glyphs");
    }
}

// What the door did for this one rendition: the prompts it showed the caller, as it
// reported them, lines that wrap (ANSI caller), and what a plain-text caller gets that is
// not plain text.
void SentNotes(const spincheck::Rendition& r, const spincheck::DoorRun& run,
               const spincheck::ScreenFacts& ansi, const spincheck::PlainFacts& plain,
               std::vector<std::string>& notes) {
    const std::string ext(r.extension);
    for (const spincheck::PromptCount& p : run.prompts) {
        std::string kind = p.kind;
        if (!kind.empty())
            kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
        notes.push_back(
            ext + ": the door waits for a key at " +
            Plural(static_cast<std::size_t>(p.count), kind + " prompt", kind + " prompts"));
    }
    if (ansi.wrapped > 0)
        notes.push_back(ext + ": " +
                        Plural(ansi.wrapped, "line runs past column 80 and wraps",
                               "lines run past column 80 and wrap"));
    // iCE colours matter only where a character blinks on the caller's terminal.
    if (ansi.blinking > 0 && spincheck::MeasureFile(r.bytes).ice_colours)
        notes.push_back(ext +
                        ": its SAUCE record asks for iCE colours: the caller's terminal "
                        "blinks " +
                        Plural(ansi.blinking, "character", "characters") +
                        " where the art means a bright background, unless it is set for iCE");
    if (plain.token_count > 0) {
        std::string list;
        for (std::size_t i = 0; i < plain.tokens.size() && i < 4; ++i)
            list += (i ? ", " : "") + Glyphs(plain.tokens[i]);
        if (plain.tokens.size() > 4) list += ", ...";
        notes.push_back(ext + ": " +
                        Plural(plain.token_count, "@ token that is not a colour code",
                               "@ tokens that are not colour codes") +
                        ", shown as text: " + list);
    }
    std::vector<std::string> unseen;
    if (plain.escapes) unseen.push_back(Plural(plain.escapes, "ANSI sequence", "ANSI sequences"));
    if (plain.graphics)
        unseen.push_back(Plural(plain.graphics, "CP437 graphics byte", "CP437 graphics bytes"));
    if (plain.controls) unseen.push_back(Plural(plain.controls, "control byte", "control bytes"));
    if (!unseen.empty()) {
        std::string list;
        for (std::size_t i = 0; i < unseen.size(); ++i) list += (i ? ", " : "") + unseen[i];
        notes.push_back(ext + ": a plain-text caller gets " + list);
    }
}

// Where the sysop's local screen shows the screen otherwise than the caller's terminal: the
// door's two console lines (the number of screens and the one drawn) stand above a screen
// that does not clear first, and the status panel leaves the screen a window of 23 rows.
void SysopNotes(const spincheck::ScreenFacts& ansi, std::vector<std::string>& notes) {
    using Start = spincheck::ScreenFacts::Start;
    if (ansi.lines == 0) return;
    if (ansi.start == Start::kInPlace)
        notes.push_back(
            "the sysop's screen shows it 2 rows lower or more, below the door's two console "
            "lines (howmany and the number drawn): a clear first (@CLS@, ESC [2J) puts it at "
            "the top of both");
    if (ansi.start == Start::kPosition)
        notes.push_back(
            "the door's two console lines (howmany and the number drawn) stay on the sysop's "
            "screen where it draws nothing over them: a clear first (@CLS@, ESC [2J) takes "
            "them away");
    const int rows = ansi.rows + (ansi.start == Start::kInPlace ? 2 : 0);
    const int panel_on = std::max(0, rows - 23), panel_off = std::max(0, rows - 25);
    if (panel_on > ansi.scrolled) {
        std::string note =
            "the sysop's screen scrolls the top " +
            (panel_on == 1 ? std::string("row") : std::to_string(panel_on) + " rows") +
            " away with the status panel on (a window of 23 rows)";
        if (panel_off > ansi.scrolled) note += ", " + std::to_string(panel_off) + " with it off";
        notes.push_back(note);
    }
}

struct Row {
    // Points into the screens vector in main, which must outlive the rows and must not be resized
    // while they are in use.
    const spincheck::Screen* screen;
    // Stays 0 for a number with no rendition; the table prints a dash in that case.
    int lines = 0;
    std::vector<std::string> notes;
    spincheck::SheetRow pictures;
};

// A folder for the pictures that is not the text folder or inside it, unless asked.
fs::path OutputFolder(const Options& o, const std::string& text_folder) {
    const std::string name = "spincheck-" + Lower(std::string(o.variant->program));
    // A folder the user named is taken as it is, even inside the text folder.
    if (!o.out.empty()) return o.out;
    std::error_code ec;
    // The folder need not exist yet, and weakly_canonical allows that. It also resolves symbolic
    // links, so both paths are compared in the same form.
    fs::path here = fs::weakly_canonical(fs::current_path(ec) / name, ec);
    if (!text_folder.empty()) {
        const fs::path text = fs::weakly_canonical(text_folder, ec);
        // Compares whole path components. For text /bbs/text and here /bbs/text/spincheck-spinout,
        // text runs out first, so here lies inside it. With text /bbs/text1 and here
        // /bbs/text/spincheck-spinout the last component of text differs, and the two are
        // unrelated.
        auto [t, h] = std::mismatch(text.begin(), text.end(), here.begin(), here.end());
        if (t == text.end()) return fs::temp_directory_path() / name;
    }
    return here;
}

std::string ExeFolder(const char* argv0) {
    std::error_code ec;
    // On Linux this link names the running program however it was started. argv0 is only the
    // fallback, since it may be a bare name found through PATH.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    std::string error;
    std::optional<Options> parsed = Parse(argc, argv, error);
    if (!parsed) {
        std::cerr << "spincheck: " << error << "\n" << kUsage;
        return 2;
    }
    const Options& o = *parsed;
    const std::int32_t how_many = door::TextToLong(o.howmany);
    const auto count = static_cast<std::uint16_t>(how_many);
    if (count == 0) {
        std::cerr << "spincheck: the door reads howmany " << o.howmany << " as " << how_many
                  << ", no screens: it always shows screen 0; give 1 or more\n"
                  << kUsage;
        return 2;
    }
    host::MachineConfig settings = host::ConfigFromEnvironment(error);
    if (!error.empty()) {
        std::cerr << "spincheck: " << error << "\n";
        return 2;
    }
    // A text folder given by its host path is that folder, as for the door on the host.
    const bool host_folder = o.textdir.find('/') != std::string::npos;
    if (host_folder) settings.host_folders.push_back(o.textdir);
    // Only the drives: the check opens no line and no screen of its own.
    host::InstallDos(host::ThePc(), settings);
    const std::string prefix(o.variant->prefix);
    const std::string program = Lower(std::string(o.variant->program));
    const bool joined = host_folder || (!o.textdir.empty() &&
                                        (o.textdir.back() == '\\' || o.textdir.back() == ':'));
    const std::string folder = joined ? host::HostPath(o.textdir) : std::string();
    std::error_code ec;
    const bool folder_found = !folder.empty() && fs::is_directory(folder, ec);

    std::cout << o.variant->program << " screens " << prefix << " in " << o.textdir;
    if (folder_found) std::cout << " (" << folder << ")";
    std::cout << ", numbers 0 to " << count - 1 << ", page length " << o.page << "\n";
    if (static_cast<std::int32_t>(count) != how_many)
        std::cout << "the door reads howmany " << o.howmany << " as " << count << " screens\n";
    if (!joined)
        std::cout << o.textdir << " does not end in a backslash: the door looks for " << o.textdir
                  << prefix << ".PCB and so on\n";
    else if (!folder_found)
        std::cout << "no folder " << o.textdir << " on the emulated PC's drives\n";
    std::cout << "\n";

    const std::vector<spincheck::Screen> screens = spincheck::FindScreens(o.textdir, prefix, count);
    const fs::path out = OutputFolder(o, folder_found ? folder : std::string());
    std::vector<Row> rows;
    bool missing = false;
    try {
        setenv("SPIN_BIN", ExeFolder(argv[0]).c_str(), 1);
        spincheck::DoorRuns runs(program, prefix, o.page);
        for (const spincheck::Screen& s : screens) {
            Row row{&s};
            row.pictures.label = std::to_string(s.number) + "  " + s.name;
            if (s.Present() == 0) {
                missing = true;
                row.notes.push_back("no rendition: a caller who draws " + std::to_string(s.number) +
                                    " gets nothing");
                rows.push_back(std::move(row));
                continue;
            }
            fs::create_directories(out);
            std::vector<const spincheck::Rendition*> present;
            for (const spincheck::Rendition& r : s.renditions) {
                if (!r.Exists()) continue;
                present.push_back(&r);
                row.pictures.label += " " + std::string(r.extension);
                FileNotes(r, row.notes);
            }
            // The whole screen as each caller gets it, every rendition one after the other.
            const spincheck::DoorRun ansi = runs.Send(present, true);
            row.pictures.ansi = spincheck::RenderCallerScreen(
                ansi.bytes, true, (out / (s.name + ".ansi.png")).string(), error);
            const spincheck::DoorRun plain = runs.Send(present, false);
            if (error.empty())
                row.pictures.plain = spincheck::RenderCallerScreen(
                    plain.bytes, false, (out / (s.name + ".plain.png")).string(), error);
            if (!error.empty()) throw std::runtime_error(error);
            const spincheck::ScreenFacts facts = spincheck::MeasureScreen(ansi.bytes);
            row.lines = facts.lines;
            if (present.size() == 1) {
                SentNotes(*present[0], ansi, facts, spincheck::MeasurePlain(plain.bytes),
                          row.notes);
            } else {
                for (const spincheck::Rendition* r : present) {
                    const spincheck::DoorRun alone = runs.Send({r}, true);
                    SentNotes(*r, alone, spincheck::MeasureScreen(alone.bytes),
                              spincheck::MeasurePlain(runs.Send({r}, false).bytes), row.notes);
                }
                row.notes.push_back("every caller gets all " + std::to_string(present.size()) +
                                    " renditions, one after the other");
            }
            if (facts.scrolled > 0)
                row.notes.push_back(std::to_string(facts.lines) +
                                    " lines, more than an 80x25 screen: the door pages no "
                                    "screen, so the top " +
                                    (facts.scrolled == 1
                                         ? std::string("row scrolls")
                                         : std::to_string(facts.scrolled) + " rows scroll") +
                                    " away");
            SysopNotes(facts, row.notes);
            rows.push_back(std::move(row));
        }
    } catch (const std::exception& e) {
        std::cerr << "spincheck: " << e.what() << "\n";
        return 2;
    }

    // The table: one row per number; a run of three or more numbers with no rendition is
    // one row.
    std::size_t name_width = 6;
    for (const Row& r : rows) name_width = std::max(name_width, r.screen->name.size());
    const std::size_t number_width =
        std::max<std::size_t>(2, std::to_string(count - 1).size() * 2 + 1);
    auto cell = [](const std::string& s, std::size_t width, bool right) {
        if (s.size() >= width) return s;
        return right ? std::string(width - s.size(), ' ') + s
                     : s + std::string(width - s.size(), ' ');
    };
    std::ostringstream table;
    table << cell("no", number_width, true) << "  " << cell("screen", name_width, false)
          << "    .PCB    .ANS    .ASC  lines  worth a look\n";
    const std::string indent(number_width + 2 + name_width + 2 + 8 * 3 + 6, ' ');
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        std::size_t gap = i;
        while (gap < rows.size() && rows[gap].screen->Present() == 0) ++gap;
        if (gap - i >= 3) {
            const Row& last = rows[gap - 1];
            table << cell(std::to_string(r.screen->number) + "-" +
                              std::to_string(last.screen->number),
                          number_width, true)
                  << "  " << cell(r.screen->name + "..", name_width, false)
                  << "       -       -       -      -  no rendition for these " << gap - i
                  << " numbers: a caller who draws one gets nothing\n";
            i = gap - 1;
            continue;
        }
        table << cell(std::to_string(r.screen->number), number_width, true) << "  "
              << cell(r.screen->name, name_width, false);
        for (const spincheck::Rendition& rendition : r.screen->renditions)
            table << cell(Size(rendition), 8, true);
        table << cell(r.screen->Present() ? std::to_string(r.lines) : "-", 7, true);
        for (std::size_t n = 0; n < r.notes.size(); ++n)
            table << (n ? indent : std::string("  ")) << r.notes[n] << "\n";
        if (r.notes.empty()) table << "\n";
    }
    std::cout << table.str();

    if (folder_found) {
        const std::vector<spincheck::StrayFile> strays =
            spincheck::FindStrays(folder, prefix, count);
        if (!strays.empty()) {
            std::cout << "\nfiles the door never draws:\n";
            std::size_t width = 0;
            for (const auto& s : strays) width = std::max(width, s.name.size());
            for (const auto& s : strays)
                std::cout << "  " << cell(s.name, width, false) << "  " << s.why << "\n";
        }
    }

    const std::size_t drawn = static_cast<std::size_t>(std::count_if(
        rows.begin(), rows.end(), [](const Row& r) { return r.screen->Present() > 0; }));
    std::cout << "\n" << drawn << " of " << rows.size() << " numbers have a rendition\n";
    if (drawn > 0) {
        // The sheet: every number while the set is small, else the screens that exist.
        constexpr std::size_t kSheetRows = 100;
        std::vector<spincheck::SheetRow> sheet;
        for (const Row& r : rows)
            if ((rows.size() <= kSheetRows || r.screen->Present() > 0) && sheet.size() < kSheetRows)
                sheet.push_back(r.pictures);
        const std::string title = std::string(o.variant->program) + "  " + o.textdir + "  " +
                                  std::to_string(count) + (count == 1 ? " screen" : " screens");
        if (!spincheck::WriteContactSheet((out / "sheet.png").string(), title, sheet, error)) {
            std::cerr << "spincheck: " << error << "\n";
            return 2;
        }
        std::cout << "pictures in " << out.string() << ": <screen>.ansi.png, <screen>.plain.png,"
                  << " sheet.png\n";
    }
    return missing ? 1 : 0;
}
