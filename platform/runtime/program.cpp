// Program start and end: the exit steps, Halt, the run-time error report, and the
// command line and environment as DOS hands them to the program.
#include "platform/runtime.h"

namespace platform {

namespace {

ExitStep g_exit_steps[kMaxExitSteps];
int g_exit_count = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Finds word `index` (1-based) of the command tail; false when there are fewer words.
bool FindParam(int index, std::string_view& word) {
    std::string_view tail = DosCommandTail();
    std::size_t pos = 0;
    int n = 0;
    while (pos < tail.size()) {
        while (pos < tail.size() && IsBlank(tail[pos])) ++pos;
        if (pos >= tail.size()) break;
        std::size_t start = pos;
        while (pos < tail.size() && !IsBlank(tail[pos])) ++pos;
        if (++n == index) {
            word = tail.substr(start, pos - start);
            return true;
        }
    }
    return false;
}

}  // namespace

void RuntimeInit() {
    g_exit_count = 0;
    HeapInit();
    ConsoleInit();
    DetectMultitasker();
}

[[noreturn]] void RuntimeStart() {
    RuntimeInit();
    ProgramMain();
    Halt(0);
}

void AddExitStep(ExitStep step) {
    if (!step) return;
    // A step that found no room would leave its resource (a hooked vector, an open port)
    // behind at the end, so a full table ends the program at once, with the steps that
    // did find room run.
    if (g_exit_count >= kMaxExitSteps) RunError(kErrTooManyExitSteps);
    g_exit_steps[g_exit_count++] = step;
}

int ExitStepCount() { return g_exit_count; }

void DropExitSteps(int count) {
    if (count >= 0 && count < g_exit_count) g_exit_count = count;
}

void RunExitSteps() {
    // Each step leaves the table before it runs, so a step that ends the program itself
    // goes on with the steps below it and no step runs twice.
    while (g_exit_count > 0) {
        ExitStep step = g_exit_steps[--g_exit_count];
        step();
    }
}

[[noreturn]] void Halt(std::uint8_t exit_code) {
    RunExitSteps();
    ConFlush();
    DosTerminate(exit_code);
}

[[noreturn]] void RunError(std::uint16_t code) {
    char digits[6];
    int n = 0;
    std::uint16_t v = code;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v = static_cast<std::uint16_t>(v / 10);
    } while (v != 0);
    Text line("Runtime error ");
    while (n > 0) line += digits[--n];
    if (WhereX() != 1) ConWriteLn();
    ConWriteLn(line);
    Halt(static_cast<std::uint8_t>(code & 0xFF));
}

int ParamCount() {
    int n = 0;
    std::string_view word;
    while (FindParam(n + 1, word)) ++n;
    return n;
}

Text ParamStr(int index) {
    std::string_view word;
    if (index < 1 || !FindParam(index, word)) return {};
    return Text(word);
}

Text GetEnv(std::string_view name) {
    if (name.empty()) return {};
    std::uint16_t at = 0;
    // Each string of the block: NAME=value, zero-terminated; an empty one ends the block.
    while (DosEnvironmentAt(at) != '\0') {
        std::size_t i = 0;
        while (i < name.size() && DosEnvironmentAt(static_cast<std::uint16_t>(at + i)) == name[i])
            ++i;
        at = static_cast<std::uint16_t>(at + i);
        bool found = i == name.size() && DosEnvironmentAt(at) == '=';
        Text value;
        if (found) ++at;
        for (char c; (c = DosEnvironmentAt(at)) != '\0'; ++at) {
            if (found) value += c;
        }
        if (found) return value;
        ++at;
    }
    return {};
}

}  // namespace platform
