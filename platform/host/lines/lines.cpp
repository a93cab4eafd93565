// MakeLine: the file: line is made here; every other kind of line is a live line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/lines/line.h"
#include "platform/host/lines/scripted.h"

namespace host {

namespace {

// A caller whose side of the conversation is a file: every byte the UART sends is
// appended to it; carrier, DSR and CTS are up; what the caller types comes from a script.
class FileLine : public ScriptedLine {
public:
    explicit FileLine(std::FILE* file) : file_(file) { SetKeepBytes(false); }
    ~FileLine() override { std::fclose(file_); }

    void Transmit(std::uint8_t byte, Nanos when) override {
        (void)when;
        std::fputc(byte, file_);
        // Written through at once, so that a reader (a test, tail -f) sees every byte
        // even when the program ends abruptly.
        std::fflush(file_);
    }

private:
    std::FILE* file_;
};

}  // namespace

std::unique_ptr<Line> MakeLine(const std::string& value, const std::string& input_script,
                               std::string& error) {
    if (value.rfind("file:", 0) == 0) {
        std::string path = value.substr(5);
        if (path.empty()) {
            error = "file: needs a path";
            return nullptr;
        }
        std::FILE* file = std::fopen(path.c_str(), "ab");
        if (!file) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        auto line = std::make_unique<FileLine>(file);
        if (!ParseCallerScript(input_script, *line, error)) return nullptr;
        return line;
    }
    if (!input_script.empty()) {
        error = "a caller script is only for a file: line";
        return nullptr;
    }
    return MakeLiveLine(value, error);
}

}  // namespace host
