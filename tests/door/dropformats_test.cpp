// The table of drop-file formats against what uses it and what documents it: every format
// is named by its own name, the door reads a caller from a file laid out as its table
// entry says (a record in each of its versions, with the text file beside it), and the
// README lists the same formats, lines and record sizes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "door/dropfile.h"
#include "tools/support/bbs_tree.h"

namespace {

using door::DropField;
using door::DropFill;
using door::DropFormat;
using door::DropLayout;
using door::DropShape;
using door::kDropFormats;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names a BBS may give a format's file: a node 'n' as none, a digit, a letter or
// three digits.
std::vector<std::string> NamesOf(const DropLayout& layout) {
    const std::string name = layout.name;
    const std::size_t node = name.find('n');
    if (node == std::string::npos) return {name};
    std::vector<std::string> names;
    for (const char* n : {"", "1", "A", "123"})
        names.push_back(std::string(name).replace(node, 1, n));
    return names;
}

// A format earlier in the table that also matched a later one's name would take its files.
TEST(DropFormatTable, EachFormatIsNamedByItsOwnNameInAnyCaseAfterAnyFolder) {
    for (const DropLayout& layout : kDropFormats) {
        for (const std::string& name : NamesOf(layout)) {
            for (const std::string& path :
                 {name, Lower(name), "C:\\BBS\\NODE1\\" + name, "/home/bbs/node1/" + Lower(name)})
                EXPECT_EQ(door::DropFormatOf(path), layout.format) << path;
            EXPECT_EQ(door::DropFormatOf(name + "X"), DropFormat::kNone) << name;
            EXPECT_EQ(door::DropFormatOf("X" + name), DropFormat::kNone) << name;
        }
    }
}

// What a line that fills `fill` holds for the caller of the tests below; every fill of a
// text line needs one, so a fill added to the table without a value here fails.
std::string ValueFor(DropFill fill) {
    switch (fill) {
        case DropFill::kCommType:
        case DropFill::kCommPort:
        case DropFill::kComNumber:
        case DropFill::kBaudOrLocal:
        case DropFill::kRemoteFlag:
            return "0";  // a local call
        case DropFill::kComName:
            return "COM0";
        case DropFill::kLocalWord:
            return "LOCAL";
        case DropFill::kBaud:
            return "2400";
        case DropFill::kBaudCode:
            return "5";  // local
        case DropFill::kLockedBaud:
            return "19200";
        case DropFill::kLeadingBaud:
            return "2400 BAUD,N,8,1";
        case DropFill::kName:
            return "Ada";
        case DropFill::kLastName:
            return "Lovelace";
        case DropFill::kInfo:
            return "Somewhere";
        case DropFill::kSecurity:
            return "42";
        case DropFill::kMinutes:
        case DropFill::kMinutesUnlessSeconds:
            return "30";
        case DropFill::kSeconds:
        case DropFill::kSecondsLeft:
            return "1800";
        case DropFill::kEmulation:
        case DropFill::kGraphicsNumber:
            return "1";
        case DropFill::kGraphicsGR:
            return "GR";
        case DropFill::kGraphicsColor:
            return "COLOR";
        case DropFill::kGraphicsTrue:
            return "TRUE";
        case DropFill::kPageLength:
            return "20";
        case DropFill::kAnsiBit:  // a record's fields: RecordOf below
        case DropFill::kRecordSize:
            break;
    }
    ADD_FAILURE() << "no test value for fill " << static_cast<int>(fill);
    return "";
}

bool Has(const DropLayout& layout, DropFill fill) { return door::FieldOf(layout, fill) != nullptr; }

// A file of `count` lines laid out as the table says, a line the door skips holding "-".
std::string FileOf(const DropLayout& layout, std::size_t count) {
    std::vector<std::string> lines(count, "-");
    for (std::size_t i = 0; i < layout.count; ++i)
        if (layout.fields[i].at <= count)
            lines[layout.fields[i].at - 1] = ValueFor(layout.fields[i].fills);
    std::string bytes;
    for (const std::string& l : lines) bytes += l + "\r\n";
    return bytes;
}

// The name of a format's file, its node 'n' as node 1's.
std::string FileName(const DropLayout& layout) {
    std::string file = layout.name;
    if (std::size_t node = file.find('n'); node != std::string::npos) file[node] = '1';
    return file;
}

spintest::RunResult RunOn(const spintest::BbsTree& tree, const DropLayout& layout) {
    return spintest::RunDoor(tree, "spinout",
                             {"1", "C:\\BBS\\TEXT1\\", "1", "C:\\NODE1\\" + FileName(layout)},
                             {{"SYSTEM", ""}});
}

// The door reads each text format of the table from a file of the lines it needs, the
// fields reaching the status panel, and says a file one line shorter is too short.
TEST(DropFormatTable, EveryFormatGivesTheCallerOfItsLinesAndNeedsWhatItSays) {
    for (const DropLayout& layout : kDropFormats) {
        if (layout.shape != DropShape::kLines) continue;  // the next test
        SCOPED_TRACE(layout.name);
        const std::string file = "NODE1/" + FileName(layout);
        spintest::BbsTree tree;
        tree.AddScreen("LOFF.PCB", "The screen\r\n");

        // Every line the door reads, the last field's included.
        tree.WriteFile(file, FileOf(layout, layout.fields[layout.count - 1].at));
        auto r = RunOn(tree, layout);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_GE(r.screen.size(), 2u);
        const std::string& row1 = r.screen[0];
        EXPECT_EQ(row1.rfind(Has(layout, DropFill::kLastName) ? "Ada Lovelace" : "Ada", 0), 0u)
            << row1;
        if (Has(layout, DropFill::kSecurity)) {
            EXPECT_NE(row1.find("SecLvl:[42 ]"), std::string::npos) << row1;
        }
        EXPECT_NE(row1.find("Left: 30 "), std::string::npos) << row1;
        EXPECT_NE(row1.find("Flags:[A"), std::string::npos) << row1;
        if (Has(layout, DropFill::kInfo)) {
            EXPECT_EQ(r.screen[1].rfind("Somewhere", 0), 0u) << r.screen[1];
        }
        EXPECT_NE(r.ScreenText().find("The screen"), std::string::npos) << r.ScreenText();

        // The lines it needs are enough; one fewer is too short.
        tree.WriteFile(file, FileOf(layout, layout.needed));
        r = RunOn(tree, layout);
        EXPECT_NE(r.ScreenText().find("The screen"), std::string::npos) << r.err;
        tree.WriteFile(file, FileOf(layout, layout.needed - 1u));
        r = RunOn(tree, layout);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("It ends after line " + std::to_string(layout.needed - 1) +
                             "; the door reads a " + layout.name + " up to line " +
                             std::to_string(layout.needed)),
                  std::string::npos)
            << r.err;
    }
}

// A record's versions as the table has them: each size with the fields that follow it.
struct Version {
    std::size_t size;
    std::vector<DropField> fields;
};

std::vector<Version> VersionsOf(const DropLayout& layout) {
    std::vector<Version> versions;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const DropField& f = layout.fields[i];
        if (f.fills == DropFill::kRecordSize)
            versions.push_back({f.at, {}});
        else
            versions.back().fields.push_back(f);
    }
    return versions;
}

// A record of `size` bytes with the caller below in the version's fields, zeros between.
std::string RecordOf(const Version& version, std::size_t size) {
    std::string bytes(size, '\0');
    auto put = [&](const DropField& f, const std::string& value) {
        if (f.at + value.size() <= size) bytes.replace(f.at, value.size(), value);
    };
    for (const DropField& f : version.fields) {
        switch (f.fills) {
            case DropFill::kName:
                put(f, std::string(1, '\x0B') + "Augusta Ada");
                break;
            case DropFill::kInfo:
                put(f, std::string(1, '\x09') + "Elsewhere");
                break;
            case DropFill::kAnsiBit:
                put(f, "\x08");
                break;
            case DropFill::kSecurity:
                put(f, std::string("\x4D\x00", 2));  // 77
                break;
            case DropFill::kMinutes:
                put(f, std::string("\x2D\x00", 2));  // 45
                break;
            default:
                ADD_FAILURE() << "no test value for a record's fill " << static_cast<int>(f.fills);
        }
    }
    return bytes;
}

// Each version of a record gives the caller of its fields, with the COM port from the text
// file beside it; a file of another size is not understood, and neither is a record alone.
TEST(DropFormatTable, EveryRecordVersionGivesTheCallerWithTheFileBesideIt) {
    for (const DropLayout& layout : kDropFormats) {
        if (layout.shape != DropShape::kRecord) continue;
        ASSERT_NE(layout.beside, nullptr) << layout.name;
        const DropLayout& beside = *layout.beside;
        const std::string file = "NODE1/" + FileName(layout);
        for (const Version& v : VersionsOf(layout)) {
            SCOPED_TRACE(std::string(layout.name) + " of " + std::to_string(v.size) + " bytes");
            spintest::BbsTree tree;
            tree.AddScreen("LOFF.PCB", "The screen\r\n");
            tree.WriteFile(file, RecordOf(v, v.size));
            tree.WriteFile("NODE1/" + FileName(beside), FileOf(beside, beside.needed));
            auto r = RunOn(tree, layout);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            ASSERT_GE(r.screen.size(), 2u);
            const std::string& row1 = r.screen[0];
            EXPECT_EQ(row1.rfind("Augusta Ada", 0), 0u) << row1;
            EXPECT_NE(row1.find("SecLvl:[77 ]"), std::string::npos) << row1;
            EXPECT_NE(row1.find("Left: 45 "), std::string::npos) << row1;
            EXPECT_NE(row1.find("Flags:[A"), std::string::npos) << row1;
            EXPECT_EQ(r.screen[1].rfind("Elsewhere", 0), 0u) << r.screen[1];
            EXPECT_NE(r.ScreenText().find("The screen"), std::string::npos) << r.ScreenText();

            tree.WriteFile(file, RecordOf(v, v.size - 1));
            r = RunOn(tree, layout);
            EXPECT_NE(r.err.find("It is " + std::to_string(v.size - 1) + " bytes long, which no " +
                                 layout.name + " is"),
                      std::string::npos)
                << r.err;

            tree.WriteFile(file, RecordOf(v, v.size));
            tree.WriteFile("NODE1/" + FileName(beside), FileOf(beside, beside.needed - 1u));
            r = RunOn(tree, layout);
            EXPECT_NE(r.err.find("the door reads a " + std::string(beside.name) + " up to line " +
                                 std::to_string(beside.needed)),
                      std::string::npos)
                << r.err;

            std::filesystem::remove(tree.root / ("NODE1/" + FileName(beside)));
            r = RunOn(tree, layout);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_NE(r.err.find("Drop file not understood: C:\\NODE1\\" + FileName(layout)),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("There is no " + std::string(beside.name) + " beside it"),
                      std::string::npos)
                << r.err;
        }
    }
}

// The README's section on drop files: the paragraphs from its heading to the next one.
std::string ReadmeSection(const std::string& heading) {
    std::ifstream in(std::string(SPIN_SOURCE_DIR) + "/README.md");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    const std::size_t start = text.find("\n## " + heading + "\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find("\n## ", start + 1) - start);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

std::string Joined(const std::set<int>& lines) {
    std::string out;
    for (int n : lines) out += (out.empty() ? "" : " ") + std::to_string(n);
    return out;
}

// The texts between backquotes, in order.
std::vector<std::string> CodeIn(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t open = s.find('`'); open != std::string::npos; open = s.find('`', open)) {
        const std::size_t close = s.find('`', open + 1);
        if (close == std::string::npos) break;
        out.push_back(s.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return out;
}

std::string WithoutCode(const std::string& s) {
    std::string out;
    bool in_code = false;
    for (char c : s) {
        if (c == '`')
            in_code = !in_code;
        else if (!in_code)
            out += c;
    }
    return out;
}

// The number at `at` when a blank and a lower-case word follow it ("5 the locked port
// speed"), else -1.
int LineNumberAt(const std::string& s, std::size_t at) {
    std::size_t end = at;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == at || end + 1 >= s.size() || s[end] != ' ' || !std::islower(s[end + 1])) return -1;
    return std::stoi(s.substr(at, end - at));
}

// The line numbers of a README row's "lines read" cell: each item ("; " apart) starts with
// its line, and "7 and 8 ...", "2 line speed, or 5 ...", "18 ... (19 minutes ...)" name
// more; what follows a colon, and code such as `COM1:`, are the fields' values.
std::set<int> LinesOfCell(const std::string& cell) {
    std::set<int> lines;
    const std::string plain = WithoutCode(cell);
    for (std::size_t from = 0; from < plain.size();) {
        std::size_t end = plain.find("; ", from);
        if (end == std::string::npos) end = plain.size();
        std::string item = plain.substr(from, end - from);
        item = item.substr(0, item.find(':'));
        const std::size_t first = item.find_first_not_of(' ');
        if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(item[first])))
            lines.insert(std::stoi(item.substr(first)));
        for (const std::string before : {" or ", " and ", "("})
            for (std::size_t at = item.find(before); at != std::string::npos;
                 at = item.find(before, at + 1))
                if (int n = LineNumberAt(item, at + before.size()); n >= 0) lines.insert(n);
        from = end + 2;
    }
    return lines;
}

std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

TEST(DropFormatTable, ReadmeListsTheFormatsAndTheLinesOfTheTable) {
    const std::string section = ReadmeSection("A BBS that writes a drop file");
    ASSERT_FALSE(section.empty()) << "README.md has no section \"A BBS that writes a drop file\"";
    std::vector<std::string> table_names;
    for (const DropLayout& layout : kDropFormats) table_names.push_back(layout.name);

    // "The format is told by the file's name, in any case: `DOOR32.SYS`, ... (`n` the ...)"
    std::string sentence;
    {
        std::istringstream words(section);
        for (std::string w; words >> w;) sentence += (sentence.empty() ? "" : " ") + w;
    }
    const std::string lead = "The format is told by the file's name, in any case: ";
    const std::size_t at = sentence.find(lead);
    ASSERT_NE(at, std::string::npos) << "the README no longer says: " << lead;
    sentence = sentence.substr(at + lead.size());
    EXPECT_EQ(Joined(CodeIn(sentence.substr(0, sentence.find(" (")))), Joined(table_names))
        << "the README's list of formats";

    // | `DOOR32.SYS` (11 lines) | 1 comm type: ...; 2 ... | lines 1 to 10 |, the rows of the
    // table under "| format | lines read | the door needs |"
    std::vector<std::string> rows;
    std::istringstream in(section);
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| format | lines read |", 0) == 0) in_table = true;
        if (line.rfind("|", 0) != 0) in_table = false;
        if (!in_table || line.rfind("| `", 0) != 0) continue;
        std::vector<std::string> cells;
        for (std::size_t from = 1, bar; (bar = line.find('|', from)) != std::string::npos;
             from = bar + 1)
            cells.push_back(Trimmed(line.substr(from, bar - from)));
        ASSERT_EQ(cells.size(), 3u) << line;
        const std::string name = CodeIn(cells[0]).at(0);
        rows.push_back(name);
        const DropLayout* layout = nullptr;
        for (const DropLayout& l : kDropFormats)
            if (name == l.name) layout = &l;
        if (!layout) continue;  // the list of rows below names it
        // A record's row gives what the door takes from it in words, and the lines of the
        // text file beside it.
        const bool record = layout->shape == DropShape::kRecord;
        const DropLayout& lines = record ? *layout->beside : *layout;
        std::set<int> table_lines;
        for (std::size_t i = 0; i < lines.count; ++i) table_lines.insert(lines.fields[i].at);
        const std::set<int> readme_lines = LinesOfCell(cells[1]);
        std::set<int> only_readme, only_table;
        for (int n : readme_lines)
            if (!table_lines.count(n)) only_readme.insert(n);
        for (int n : table_lines)
            if (!readme_lines.count(n)) only_table.insert(n);
        EXPECT_TRUE(only_readme.empty() && only_table.empty())
            << "the README's " << name << " row reads lines " << Joined(readme_lines)
            << ", the table " << Joined(table_lines)
            << "; only in the README: " << Joined(only_readme)
            << "; only in the table: " << Joined(only_table);
        std::string needs = "lines 1 to " + std::to_string(lines.needed);
        if (record) {
            std::string sizes;
            for (const Version& v : VersionsOf(*layout))
                sizes += (sizes.empty() ? "" : " or ") + std::to_string(v.size);
            needs = sizes + " bytes, and " + needs + " of the `" + lines.name + "`";
        }
        EXPECT_EQ(cells[2], needs) << "the README's " << name << " row: what the door needs";
    }
    EXPECT_EQ(Joined(rows), Joined(table_names)) << "the README's table of lines read";
}

}  // namespace
