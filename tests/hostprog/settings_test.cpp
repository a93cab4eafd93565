// The PC_* settings from the environment: values, defaults and errors naming the setting.
#include "hostprog/settings.h"

#include <cstdlib>

#include "tests/platform/runtime/fixture.h"

namespace {

// An environment variable set, or removed (value nullptr), in the C runtime's environment
// and the process's.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Sets environment variables for one test and removes them again.
class Env {
public:
    explicit Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
        for (auto [name, value] : vars) {
            SetVariable(name, value);
            names_.push_back(name);
        }
    }
    ~Env() {
        for (const char* n : names_) SetVariable(n, nullptr);
    }

private:
    std::vector<const char*> names_;
};

TEST(Settings, ReadsEveryValue) {
    auto dir = std::filesystem::temp_directory_path().string();
    Env env({{"PC_DRIVE_D", dir.c_str()},
             {"PC_COM2", "file:/tmp/x"},
             {"PC_COM2_INPUT", "text:hi hangup"},
             {"PC_COM2_UART", "16550A"},
             {"PC_COM2_IRQ", "2"},
             {"PC_KEYS", "wait:1 f1"},
             {"PC_SCREEN", "/tmp/s"},
             {"PC_ADAPTER", "MDA"},
             {"PC_TICKS", "1573039"},
             {"PC_SPEED", "max"},
             {"PC_MODEL", "xt"},
             {"PC_MULTITASKER", "DESQview"},
             {"PC_DISK_FULL", "100"},
             {"SPINCD", "dsr"}});
    std::string error;
    host::MachineConfig s = host::ConfigFromEnvironment(error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(s.drives.at('D'), dir);
    EXPECT_EQ(s.com[1], "file:/tmp/x");
    EXPECT_EQ(s.com_input[1], "text:hi hangup");
    EXPECT_EQ(s.com_uart[1], "16550a");
    EXPECT_EQ(s.com_irq[1], 2);
    EXPECT_EQ(s.com_irq[0], 0);
    EXPECT_EQ(s.keys, "wait:1 f1");
    EXPECT_EQ(s.screen_path, "/tmp/s");
    EXPECT_EQ(s.adapter, "mda");
    EXPECT_EQ(s.mode, 7);  // the only mode an MDA has
    EXPECT_EQ(s.ticks, 1573039u);
    EXPECT_TRUE(s.virtual_clock);
    EXPECT_EQ(s.model, "xt");
    EXPECT_EQ(s.multitasker, host::MultitaskerKind::kDesqview);
    EXPECT_EQ(s.disk_full_after, 100u);
    EXPECT_EQ(s.carrier, host::CarrierWire::kDsr);
}

TEST(Settings, Defaults) {
    std::string error;
    host::MachineConfig s = host::ConfigFromEnvironment(error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(s.drives.empty());
    EXPECT_EQ(s.adapter, "vga");
    EXPECT_EQ(s.mode, 3);
    EXPECT_FALSE(s.ticks);
    EXPECT_FALSE(s.virtual_clock);
    EXPECT_EQ(s.speed, 1.0);
    EXPECT_EQ(s.multitasker, host::MultitaskerKind::kNone);  // bare DOS
    EXPECT_EQ(s.carrier, host::CarrierWire::kDcd);
}

TEST(Settings, ABadValueNamesTheSetting) {
    struct Case {
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"PC_DRIVE_C", "/no/such/folder"},
        {"PC_COM1_UART", "16551"},
        {"PC_COM1_IRQ", "1"},
        {"PC_COM1_IRQ", "16"},
        {"PC_COM1_IRQ", "irq5"},
        {"PC_KEYS", "f1 nokey"},
        {"PC_ADAPTER", "hercules"},
        {"PC_MODE", "13"},
        {"PC_TICKS", "1573040"},
        {"PC_TICKS", "-5"},
        {"PC_SPEED", "fast"},
        {"PC_SPEED", "-2"},
        {"PC_MODEL", "amiga"},
        {"PC_MULTITASKER", "os2"},
        {"PC_DISK_FULL", "lots"},
        {"PC_FOSSIL", "yes"},
        {"PC_TRACE", "uart"},
        {"PC_TRACE", "serial:/tmp/trace"},
        {"SPINCD", "CTS"},
    };
    for (const Case& c : cases) {
        Env env({{c.name, c.value}});
        std::string error;
        host::ConfigFromEnvironment(error);
        EXPECT_EQ(error.rfind(c.name, 0), 0u) << c.name << "=" << c.value << ": " << error;
    }
    Env mono({{"PC_ADAPTER", "cga"}, {"PC_MODE", "7"}});
    std::string error;
    host::ConfigFromEnvironment(error);
    EXPECT_EQ(error.rfind("PC_MODE", 0), 0u) << error;
}

TEST(Settings, ALineWithoutAUartNeedsTheFossil) {
    std::string error;
    {
        Env no_uart({{"PC_COM2", "file:/dev/null"}, {"PC_COM2_UART", "none"}});
        host::ConfigFromEnvironment(error);
        EXPECT_EQ(error.rfind("PC_COM2_UART", 0), 0u) << error;
    }
    Env fossil({{"PC_COM2", "file:/dev/null"}, {"PC_COM2_UART", "none"}, {"PC_FOSSIL", "1"}});
    host::MachineConfig s = host::ConfigFromEnvironment(error);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(s.fossil);
    EXPECT_EQ(s.com_uart[1], "none");
}

TEST(Settings, TheTraceFileCarriesTheNodeOfArgumentOne) {
    Env env({{"PC_TRACE", "uart,dos:/tmp/trace.%n"}});
    const struct {
        const char* argument;
        const char* path;
    } cases[] = {
        {"3", "/tmp/trace.3"},   {"012", "/tmp/trace.12"},  // as the door reads its node number
        {"", "/tmp/trace.0"},  // no node number: the door stops, its trace is node 0's
        {"256", "/tmp/trace.0"}, {"../x", "/tmp/trace.0"},
    };
    for (const auto& c : cases) {
        std::string error;
        host::MachineConfig s = host::ConfigFromEnvironment(error, c.argument);
        EXPECT_EQ(error, "");
        EXPECT_EQ(s.trace.path, c.path) << c.argument;
        EXPECT_EQ(s.trace.devices, host::kTraceUart | host::kTraceDos);
    }
}

TEST(Settings, SpeedFactor) {
    Env env({{"PC_SPEED", "2.5"}});
    std::string error;
    host::MachineConfig s = host::ConfigFromEnvironment(error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(s.virtual_clock);
    EXPECT_EQ(s.speed, 2.5);
}

}  // namespace
