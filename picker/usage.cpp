// The usage screen shown when an argument is missing.
#include "picker/usage.h"

#include "picker/variant.h"
#include "platform/runtime.h"

namespace picker {

namespace {

constexpr std::string_view kLogo[5] = {
    R"(     ____  ____  _ _   _   ____   ___   ___  ____  ____ )",
    R"(    / ___||  _ \| | \ | | |  _ \ / _ \ / _ \|  _ \/ ___|)",
    R"(    \___ \| |_) | |  \| | | | | | | | | | | | |_) \___ \)",
    R"(     ___) |  __/| | |\  | | |_| | |_| | |_| |  _ < ___) |)",
    R"(    |____/|_|   |_|_| \_| |____/ \___/ \___/|_| \_\____/ )",
};

constexpr std::string_view kCredit = "by the Spin developers";

}  // namespace

void UsageCheck() {
    if (platform::ParamCount() >= 3) return;

    platform::TextColor(2);
    platform::TextBackground(0);
    platform::ClrScr();
    for (std::string_view line : kLogo) platform::ConWriteLn(line);
    platform::ConWriteLn();
    platform::Text title;
    for (int i = 0; i < kVariant.title_spaces; ++i) title += ' ';
    title += kVariant.title;
    title += ' ';
    title += kCredit;
    platform::ConWriteLn(title);
    platform::ConWriteLn();
    platform::Text rule("+");
    for (int i = 0; i < 77; ++i) rule += '-';
    rule += '+';
    platform::ConWriteLn(rule);
    platform::TextColor(5);
    platform::ConWriteLn(platform::Text("Usage  : ") + kVariant.program +
                         " <node> <full path to textdir> <howmany>");
    platform::ConWriteLn(platform::Text("Example: ") + kVariant.program + " 1 C:\\BBS\\TEXT1\\ 10");
    platform::TextColor(7);
    platform::Halt(0);
}

}  // namespace picker
