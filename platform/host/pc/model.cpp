// The machine's identity in ROM: the model byte at F000:FFFE and the system configuration
// table that int 15h function C0h points to (BIOSes from the later ATs on).
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>

#include "platform/host/pc/install.h"
#include "platform/host/pc/pic.h"
#include "platform/machine.h"

namespace host {

namespace {

constexpr std::uint16_t kRomSeg = 0xF000;
constexpr std::uint16_t kModelByteOff = 0xFFFE;
constexpr std::uint16_t kConfigTableOff = 0xE6F5;  // where IBM's BIOSes keep the table
// int 15h function C0h not supported: carry set, AH = 86h.
constexpr std::uint8_t kUnsupported = 0x86;

struct MachineModel {
    const char* setting;
    std::uint8_t model;
    std::uint8_t submodel;
    bool config_service;    // int 15h C0h answers
    std::uint8_t feature1;  // configuration table byte 5 (bit 6: second interrupt controller)
    bool second_pic;        // IRQ 8-15 behind the first controller's IRQ 2
};

// The machines differ in the answers a COM3/COM4 address test looks at: the model byte
// (above FCh: a PC or XT, never asked further), the configuration service (missing on
// the first ATs), the submodel (an AT is FCh 00h/01h, a PS/2 Model 50/60 is FCh 04h/05h,
// bit 7 marks a clone's table) and the models below FCh (PS/2 Model 30 FAh, Model 80 F8h).
constexpr std::array<MachineModel, 11> kModels{{
    {"pc", 0xFF, 0x00, false, 0x00, false},
    {"xt", 0xFE, 0x00, false, 0x00, false},
    {"xt286", 0xFC, 0x02, true, 0x70, true},
    {"at-early", 0xFC, 0x00, false, 0x00, true},  // 1984 BIOS: no configuration service
    {"at", 0xFC, 0x01, true, 0x70, true},
    {"at-clone", 0xFC, 0x81, true, 0x70, true},  // submodel bit 7
    {"ps2-50", 0xFC, 0x04, true, 0xF4, true},
    {"ps2-60", 0xFC, 0x05, true, 0xF4, true},
    {"ps2", 0xFC, 0x04, true, 0xF4, true},      // a Model 50
    {"ps2-30", 0xFA, 0x00, true, 0x30, false},  // an 8086 machine: one controller
    {"ps2-80", 0xF8, 0x00, true, 0xF4, true},
}};

}  // namespace

void InstallSystem(Pc& pc, const MachineConfig& settings) {
    std::string name;
    for (char c : settings.model)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const MachineModel* model = nullptr;
    for (const MachineModel& m : kModels)
        if (name == m.setting) model = &m;
    if (!model) {
        std::string known;
        for (const MachineModel& m : kModels)
            known += std::string(known.empty() ? "" : ", ") + m.setting;
        throw std::runtime_error("PC_MODEL: unknown machine '" + settings.model + "' (" + known +
                                 ")");
    }
    if (pc.pics) pc.pics->SetSecondController(model->second_pic);
    *pc.Linear(kRomSeg, kModelByteOff) = model->model;
    *pc.Linear(kRomSeg, static_cast<std::uint16_t>(kModelByteOff + 1)) = model->submodel;
    // Configuration table: word length (8), model, submodel, BIOS revision, feature bytes.
    std::uint8_t* t = pc.Linear(kRomSeg, kConfigTableOff);
    const std::uint8_t table[10] = {
        8, 0, model->model, model->submodel, 0x00, model->feature1, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) t[i] = table[i];
    bool service = model->config_service;
    pc.SetBios(0x15, [service](platform::Regs& r) {
        if (r.ah() == 0xC0 && service) {
            r.es = kRomSeg;
            r.bx = kConfigTableOff;
            r.ax = static_cast<std::uint16_t>(r.ax & 0x00FF);  // AH = 0
            r.carry = false;
            return;
        }
        r.ax = platform::Regs::Pair(kUnsupported, r.al());
        r.carry = true;
    });
}

}  // namespace host
