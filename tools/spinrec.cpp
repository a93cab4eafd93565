// spinrec: writes and dumps the BBS's two node records by field name, for sysops setting
// up a node by hand and for tests.
//
//   spinrec dump config|door FILE
//   spinrec set  config|door FILE Field=value ...
//
// `set` changes only the named fields of an existing file and keeps every other byte; a
// missing (or empty) file is created zero-filled at the record's size. A file of any other
// size than the record's is refused by both verbs, with what it looks like. Strings are stored as a
// length byte and the characters; a value may use \xNN escapes, and dump shows the bytes that are
// not printable that way (a backslash in a path is shown as it is).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "door/records.h"

namespace {

enum class Kind { kByte, kFlag, kInt32, kReal8, kString };

struct Field {
    std::string name;
    std::size_t offset;
    Kind kind;
    std::size_t room = 0;     // strings: bytes including the length byte
    int low = 0, high = 255;  // bytes: the values the door accepts
};

std::vector<Field> ConfigFields() {
    using namespace door::cfg;
    std::vector<Field> f = {
        {"DoorFileDir", kDoorFileDir, Kind::kString, kDoorFileDirRoom},
        {"CaptureDir", kCaptureDir, Kind::kString, kCaptureDirRoom},
        {"ComIrq", kComIrq, Kind::kByte},
        {"ComVector", kComVector, Kind::kString, kComVectorRoom},
        {"ComBase", kComBase, Kind::kString, kComBaseRoom},
        {"ComPort", kComPort, Kind::kByte, 0, 1, 8},  // COM1..COM8, as the door opens them
        {"StatusFore", kStatusFore, Kind::kByte},
        {"StatusBack", kStatusBack, Kind::kByte},
        {"StatusPageFore", kStatusPageFore, Kind::kByte},
        {"NoLocalAnsiColor", kNoLocalAnsiColor, Kind::kFlag},
    };
    for (std::size_t k = 1; k <= kSysopMacroCount; ++k)
        f.push_back({"SysopMacro" + std::to_string(k), kSysopMacros + kSysopMacroRoom * (k - 1),
                     Kind::kString, kSysopMacroRoom});
    return f;
}

std::vector<Field> DoorFields() {
    using namespace door::info;
    return {
        {"UserName", kUserName, Kind::kString, kUserNameRoom},
        {"UserInfo", kUserInfo, Kind::kString, kUserInfoRoom},
        {"ConfAccess", kConfAccess, Kind::kString, kConfAccessRoom},
        {"PageLength", kPageLength, Kind::kByte},
        {"SecurityLevel", kSecurityLevel, Kind::kByte},
        {"UploadCount", kUploadCount, Kind::kInt32},
        {"DownloadCount", kDownloadCount, Kind::kInt32},
        {"UploadTotal", kUploadTotal, Kind::kReal8},
        {"DownloadTotal", kDownloadTotal, Kind::kReal8},
        {"SecondsAllowed", kSecondsAllowed, Kind::kInt32},
        {"SysopChatted", kSysopChatted, Kind::kFlag},
        {"CarrierLost", kCarrierLost, Kind::kFlag},
        {"FlagS", kFlagS, Kind::kFlag},
        {"FlagC", kFlagC, Kind::kFlag},
        {"StatusLineOn", kStatusLineOn, Kind::kFlag},
        {"CaptureOn", kCaptureOn, Kind::kFlag},
        {"FlagF", kFlagF, Kind::kFlag},
        {"PagePending", kPagePending, Kind::kFlag},
        {"GraphicsCode", kGraphicsCode, Kind::kString, kGraphicsCodeRoom},
        {"LocalMode", kLocalMode, Kind::kFlag},
        {"BaudRate", kBaudRate, Kind::kInt32},
    };
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Escape(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 32 || c >= 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool SetField(std::vector<std::uint8_t>& rec, const Field& f, const std::string& value) {
    char* end = nullptr;
    switch (f.kind) {
        case Kind::kByte:
        case Kind::kFlag: {
            long v = std::strtol(value.c_str(), &end, 0);
            if (value.empty() || *end || v < f.low || v > f.high) return false;
            rec[f.offset] = static_cast<std::uint8_t>(v);
            return true;
        }
        case Kind::kInt32: {
            long long v = std::strtoll(value.c_str(), &end, 0);
            if (*end || v < INT32_MIN || v > INT32_MAX) return false;
            auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
            for (int i = 0; i < 4; ++i) rec[f.offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
            return true;
        }
        case Kind::kReal8: {
            double d = std::strtod(value.c_str(), &end);
            if (*end) return false;
            std::memcpy(&rec[f.offset], &d, 8);
            return true;
        }
        case Kind::kString: {
            std::string s = Unescape(value);
            if (s.size() > f.room - 1) return false;
            rec[f.offset] = static_cast<std::uint8_t>(s.size());
            std::memcpy(&rec[f.offset + 1], s.data(), s.size());
            return true;
        }
    }
    return false;
}

std::string ShowField(const std::vector<std::uint8_t>& rec, const Field& f) {
    switch (f.kind) {
        case Kind::kByte:
        case Kind::kFlag:
            return std::to_string(rec[f.offset]);
        case Kind::kInt32: {
            std::uint32_t u = 0;
            for (int i = 0; i < 4; ++i)
                u |= static_cast<std::uint32_t>(rec[f.offset + i]) << (8 * i);
            return std::to_string(static_cast<std::int32_t>(u));
        }
        case Kind::kReal8: {
            double d;
            std::memcpy(&d, &rec[f.offset], 8);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        case Kind::kString: {
            std::size_t len = std::min<std::size_t>(rec[f.offset], f.room - 1);
            return "\"" +
                   Escape(std::string(reinterpret_cast<const char*>(&rec[f.offset + 1]), len)) +
                   "\"";
        }
    }
    return "";
}

int Usage(std::ostream& out, int code) {
    out << "usage: spinrec dump config|door FILE\n"
           "       spinrec set config|door FILE Field=value ...\n";
    return code;
}
int Usage() { return Usage(std::cerr, 2); }

std::string RecordName(const std::string& which) {
    return which == "config" ? "configuration" : "door";
}

// What a file of `size` bytes looks like, for the message that refuses it.
std::string LooksLike(std::size_t size) {
    if (size == door::info::kSize) return "it looks like a door record (NMDOOR.<node>)";
    if (size == door::cfg::kSize) return "it looks like a configuration record (CONFIG.<node>)";
    return "it is neither record (a door record has " + std::to_string(door::info::kSize) +
           " bytes, a configuration record " + std::to_string(door::cfg::kSize) + ")";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Usage(std::cout, 0);
    if (argc < 4) return Usage();
    std::string verb = argv[1], which = argv[2], path = argv[3];
    if (verb != "dump" && verb != "set") return Usage();
    std::vector<Field> fields;
    std::size_t size;
    if (which == "config") {
        fields = ConfigFields();
        size = door::cfg::kSize;
    } else if (which == "door") {
        fields = DoorFields();
        size = door::info::kSize;
    } else {
        return Usage();
    }

    std::vector<std::uint8_t> rec;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) rec.assign(std::istreambuf_iterator<char>(in), {});
    }
    bool existed = !rec.empty();
    // A file of another size is not the record named: the other record, given by mistake,
    // would be read at the wrong offsets and grown or misread.
    if (existed && rec.size() != size) {
        std::cerr << "spinrec: " << path << " holds " << rec.size() << " bytes, not the " << size
                  << " of a " << RecordName(which) << " record: " << LooksLike(rec.size())
                  << "; nothing " << (verb == "set" ? "written" : "shown") << "\n";
        return 1;
    }

    if (verb == "dump") {
        if (!existed) {
            std::cerr << "spinrec: cannot read " << path << "\n";
            return 1;
        }
        for (const Field& f : fields) std::cout << f.name << "=" << ShowField(rec, f) << "\n";
        return 0;
    }

    if (rec.size() < size) rec.resize(size, 0);
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::cerr << "spinrec: expected Field=value, got " << arg << "\n";
            return 2;
        }
        std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (f.name == name) field = &f;
        if (!field) {
            std::cerr << "spinrec: no field " << name << " in the " << which << " record\n";
            return 2;
        }
        if (!SetField(rec, *field, value)) {
            std::cerr << "spinrec: bad value for " << name << ": " << value;
            if (field->kind == Kind::kByte && (field->low != 0 || field->high != 255))
                std::cerr << " (" << field->low << " to " << field->high << ")";
            std::cerr << "\n";
            return 2;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rec.data()), static_cast<std::streamsize>(rec.size()));
    if (!out) {
        std::cerr << "spinrec: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}
