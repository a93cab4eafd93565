// Program end: exit steps, Halt inside a step, the run-time error report; arguments and
// the environment; and whole program runs in one process.
#include <vector>

#include "fixture.h"
#include "platform/host/pc/screendump.h"

namespace {

using namespace platform;

class ProgramTest : public rttest::MachineTest {};

std::vector<int> g_order;
void Step1() { g_order.push_back(1); }
void Step2() { g_order.push_back(2); }
void Step3Halts() {
    g_order.push_back(3);
    Halt(7);
}
void Step4() { g_order.push_back(4); }

TEST_F(ProgramTest, ExitStepsRunInReverseOnceEachEvenWhenOneHalts) {
    g_order.clear();
    AddExitStep(Step1);
    AddExitStep(Step2);
    AddExitStep(Step3Halts);
    AddExitStep(Step4);
    EXPECT_EQ(ExitCode([] { Halt(3); }), 7);  // the step's own exit code wins
    EXPECT_EQ(g_order, (std::vector<int>{4, 3, 2, 1}));
    // The steps are gone: another end runs none.
    g_order.clear();
    EXPECT_EQ(ExitCode([] { Halt(0); }), 0);
    EXPECT_TRUE(g_order.empty());
}

int g_steps_run = 0;
void CountStep() { ++g_steps_run; }

TEST_F(ProgramTest, AFullExitTableRunsEveryStepAndRefusesOneMoreVisibly) {
    // More than the 16 the table once held: every one of them runs at the end.
    g_steps_run = 0;
    for (int i = 0; i < kMaxExitSteps; ++i) AddExitStep(CountStep);
    ClrScr();
    EXPECT_EQ(ExitCode([] { AddExitStep(Step1); }), kErrTooManyExitSteps);
    EXPECT_EQ(rttest::RowText(1, 1, 17), "Runtime error 210");
    EXPECT_EQ(g_steps_run, kMaxExitSteps);
}

TEST_F(ProgramTest, RunErrorReportsOnANewLineAndExitsWithTheLowByte) {
    ClrScr();
    ConWrite("abc");
    AddExitStep(Step1);
    g_order.clear();
    EXPECT_EQ(ExitCode([] { RunError(100); }), 100);
    EXPECT_EQ(rttest::RowText(2, 1, 20), "Runtime error 100   ");
    EXPECT_EQ(g_order, std::vector<int>{1});
    EXPECT_EQ(ExitCode([] { RunError(258); }), 2);
    EXPECT_EQ(rttest::RowText(3, 1, 20), "Runtime error 258   ");
}

TEST_F(ProgramTest, ParametersAreBlankSeparatedWords) {
    struct Case {
        const char* tail;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {" 3 C:\\BBS\\TEXT1\\ 10", {"3", "C:\\BBS\\TEXT1\\", "10"}},
        {"", {}},
        {"   ", {}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {" \"quoted words\" x", {"\"quoted", "words\"", "x"}},
    };
    for (const Case& c : cases) {
        host::SetDosProgram(c.tail, {});
        ASSERT_EQ(ParamCount(), static_cast<int>(c.words.size())) << c.tail;
        for (std::size_t i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(ParamStr(static_cast<int>(i + 1)).View(), c.words[i]) << c.tail;
        EXPECT_EQ(ParamStr(0), "");
        EXPECT_EQ(ParamStr(static_cast<int>(c.words.size() + 1)), "");
    }
}

TEST_F(ProgramTest, EnvironmentLookup) {
    host::SetDosProgram("", {"SYSTEM=C:\\BBS\\", "SYS=short", "PATH=a=b", "EMPTY="});
    EXPECT_EQ(GetEnv("SYSTEM"), "C:\\BBS\\");
    EXPECT_EQ(GetEnv("SYS"), "short");
    EXPECT_EQ(GetEnv("PATH"), "a=b");
    EXPECT_EQ(GetEnv("EMPTY"), "");
    EXPECT_EQ(GetEnv("SYSTE"), "");
    EXPECT_EQ(GetEnv("system"), "");  // names are exact
}

TEST_F(ProgramTest, TheProgramRunsAgainInTheSameProcess) {
    // The picker without arguments shows its usage screen and ends with 0.
    for (int run = 0; run < 2; ++run) {
        host::SetUpPc(settings_);
        EXPECT_EQ(host::RunProgram("", {}), 0);
        EXPECT_NE(host::ScreenText().find("Usage  : SPINOUT"), std::string::npos);
        EXPECT_EQ(TextAttr(), 0x07);
    }
}

}  // namespace
