#include "settings/BootloaderStartup.h"

namespace morvane {
namespace {

// AN2606 Table 227 "Bootloader startup timings (ms)": its minimum start-up plus its HSE time-out
// (the bootloader may wait that long for a crystal that is not there), rounded up to whole ms.
// Where the table gives variants (bootloader versions, HSE or LSE connected or not, PA9 high or
// low) or two lines share one product ID (AN2606 Table 226), the row holds the longest of them.
// Lines without a row (F76x/F77x, H7R/H7S) take UnknownLineStartupMs.
const std::vector<TBootloaderStartup> kStartup = {
    // C0; C5 with its 12 ms HSE time-out.
    {0x443, 3},
    {0x453, 3},
    {0x44C, 3},
    {0x493, 3},
    {0x44D, 2},
    {0x44E, 17},
    {0x44F, 17},
    {0x45A, 17},
    // F0: F04x and F070x6 share 0x445, F07x and F070xB 0x448 (F070 without HSE: 230 ms).
    {0x444, 2},
    {0x440, 2},
    {0x445, 230},
    {0x448, 230},
    {0x442, 2},
    // F1: F105/F107 with PA9 high 524.376 ms.
    {0x412, 2},
    {0x410, 2},
    {0x414, 2},
    {0x420, 2},
    {0x428, 2},
    {0x418, 525},
    {0x430, 2},
    // F2: V2.x 134 ms.
    {0x411, 134},
    // F3: F301/F302x4(6/8) with HSE 45 + 560.5 ms.
    {0x439, 606},
    {0x422, 46},
    {0x446, 147},
    {0x438, 1},
    {0x432, 46},
    // F4: F40x/F41x V9.x 74 + 96, F42x/F43x V7.x 82 + 97, F469/F479 73.68 + 230.
    {0x413, 170},
    {0x423, 160},
    {0x433, 160},
    {0x458, 1},
    {0x431, 160},
    {0x441, 181},
    {0x463, 166},
    {0x419, 179},
    {0x421, 170},
    {0x434, 304},
    // F7.
    {0x452, 68},
    {0x449, 67},
    // G0, G4.
    {0x466, 1},
    {0x460, 1},
    {0x467, 1},
    {0x456, 1},
    {0x468, 1},
    {0x469, 1},
    {0x479, 1},
    // H5: H5Ex/H5Fx 11.7 + 200.
    {0x474, 2},
    {0x478, 3},
    {0x484, 2},
    {0x47A, 212},
    // H7: H74x/H75x 53.975 + 2, H7A3/H7B3 545.
    {0x483, 54},
    {0x450, 56},
    {0x480, 545},
    // L0, L1: Cat.3/4 0.708 + 80, Cat.5/6 0.708 + 200.
    {0x457, 1},
    {0x425, 1},
    {0x417, 1},
    {0x447, 1},
    {0x416, 1},
    {0x429, 1},
    {0x427, 81},
    {0x436, 81},
    {0x437, 201},
    // L4: L47x/L48x without LSE 2560.5 + 100; L4+; L5.
    {0x464, 1},
    {0x435, 101},
    {0x462, 1},
    {0x415, 2661},
    {0x461, 177},
    {0x471, 10},
    {0x470, 11},
    {0x472, 1},
    // U0, U3, U5.
    {0x459, 5},
    {0x489, 6},
    {0x454, 5},
    {0x42A, 5},
    {0x455, 1},
    {0x482, 1},
    {0x481, 1},
    {0x476, 1},
    // WB, WBA, WL.
    {0x494, 1},
    {0x495, 1},
    {0x4B2, 3},
    {0x492, 1},
    {0x4B0, 3},
    {0x497, 1},
};

}  // namespace

uint32_t BootloaderStartupMs(uint32_t productId) {
  for (const TBootloaderStartup& row : kStartup)
    if (row.ProductId == productId) return row.LimitMs;
  return UnknownLineStartupMs;
}

const std::vector<TBootloaderStartup>& BootloaderStartupTable() {
  return kStartup;
}

}  // namespace morvane
