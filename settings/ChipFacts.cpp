#include "settings/ChipFacts.h"

namespace morvane {
namespace {

// Write alignment: AN2606 "Programming constraints", Table 7: 4 bytes on F0 to F4 and G0; 8 on
// C0, F7, G4, H7 (but H7R/S), L0, L1, L4, U0, U3, WB and WL; 16 on H5, H7R/S, L5, U5 and WBA.
// Registers: the chapter "Device electronic signature" of the reference manual named above each
// group. Bank numbering: the reference manual's table of the dual-bank flash organisation;
// where it numbers bank 2's units from 0 and tells the banks apart by a bank bit (BKER, BKSEL),
// Extended Erase, which carries no such bit, counts them on from bank 1's last unit.
const std::vector<TChipFacts> kFacts = {
    // C0: RM0490 §31 (UID 0x1FFF7550, FLASH_SIZE 0x1FFF75A0).
    {0x443, 0x1FFF75A0, 0xFFFF, 0x1FFF7550, 8, false, 0, "RM0490 §31; AN2606 Table 7"},
    {0x453, 0x1FFF75A0, 0xFFFF, 0x1FFF7550, 8, false, 0, "RM0490 §31; AN2606 Table 7"},
    {0x44C, 0x1FFF75A0, 0xFFFF, 0x1FFF7550, 8, false, 0, "RM0490 §31; AN2606 Table 7"},
    {0x493, 0x1FFF75A0, 0xFFFF, 0x1FFF7550, 8, false, 0, "RM0490 §31; AN2606 Table 7"},
    {0x44D, 0x1FFF75A0, 0xFFFF, 0x1FFF7550, 8, false, 0, "RM0490 §31; AN2606 Table 7"},

    // F0: RM0091 and RM0360, device electronic signature (UID 0x1FFFF7AC, flash size
    // 0x1FFFF7CC).
    {0x444, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0091/RM0360; AN2606 Table 7"},
    {0x445, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0091/RM0360; AN2606 Table 7"},
    {0x440, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0091/RM0360; AN2606 Table 7"},
    {0x448, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0091/RM0360; AN2606 Table 7"},
    {0x442, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0091/RM0360; AN2606 Table 7"},

    // F1: RM0008 §30 and, for the value line, RM0041 §26 (F_SIZE 0x1FFFF7E0, UID 0x1FFFF7E8).
    {0x412, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0008 §30; AN2606 Table 7"},
    {0x410, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0008 §30; AN2606 Table 7"},
    {0x414, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0008 §30; AN2606 Table 7"},
    {0x430, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0008 §30; AN2606 Table 7"},
    {0x418, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0008 §30; AN2606 Table 7"},
    {0x420, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0041 §26; AN2606 Table 7"},
    {0x428, 0x1FFFF7E0, 0xFFFF, 0x1FFFF7E8, 4, false, 0, "RM0041 §26; AN2606 Table 7"},

    // F2: RM0033 (U_ID 0x1FFF7A10, F_SIZE 0x1FFF7A22).
    {0x411, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0033; AN2606 Table 7"},

    // F3: RM0316, RM0313 §32, RM0365, RM0364 (UID 0x1FFFF7AC, flash size 0x1FFFF7CC).
    {0x439, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0365/RM0364; AN2606 Table 7"},
    {0x422, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0316; AN2606 Table 7"},
    {0x446, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0316; AN2606 Table 7"},
    {0x438, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0364; AN2606 Table 7"},
    {0x432, 0x1FFFF7CC, 0xFFFF, 0x1FFFF7AC, 4, false, 0, "RM0313 §32; AN2606 Table 7"},

    // F4: RM0090, RM0368, RM0383, RM0401 §27, RM0402 §31, RM0430, RM0390, RM0386 (U_ID
    // 0x1FFF7A10, F_SIZE 0x1FFF7A22). RM0090 §3.4 numbers the sectors of bank 2 of the 2 MiB
    // F42x/F43x 12 to 23, after bank 1's; RM0386 does the same for F469/F479.
    {0x423, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0368; AN2606 Table 7"},
    {0x433, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0368; AN2606 Table 7"},
    {0x413, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0090; AN2606 Table 7"},
    {0x458, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0401 §27; AN2606 Table 7"},
    {0x431, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0383; AN2606 Table 7"},
    {0x441, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0402 §31; AN2606 Table 7"},
    {0x463, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0430; AN2606 Table 7"},
    {0x419, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, true, 0, "RM0090 §3.4; AN2606 Table 7"},
    {0x421, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, false, 0, "RM0390; AN2606 Table 7"},
    {0x434, 0x1FFF7A22, 0xFFFF, 0x1FFF7A10, 4, true, 0, "RM0386; AN2606 Table 7"},

    // F7: RM0431 (F72x/F73x: UID 0x1FF07A10, F_SIZE 0x1FF07A22), RM0385 §41 and RM0410 §45
    // (F74x to F77x: UID 0x1FF0F420, F_SIZE 0x1FF0F442).
    {0x452, 0x1FF07A22, 0xFFFF, 0x1FF07A10, 8, false, 0, "RM0431; AN2606 Table 7"},
    {0x449, 0x1FF0F442, 0xFFFF, 0x1FF0F420, 8, false, 0, "RM0385 §41; AN2606 Table 7"},
    {0x451, 0x1FF0F442, 0xFFFF, 0x1FF0F420, 8, false, 0, "RM0410 §45; AN2606 Table 7"},

    // G0: RM0444 (UID 0x1FFF7590, FLASH_SIZE 0x1FFF75E0; RM0454 §30 has the flash size of the
    // G0x0 members but no unique ID). RM0444 §3.3.1 numbers the pages of bank 2 of G0B1/G0C1
    // from 256, whatever the size of bank 1.
    {0x466, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 4, false, 0, "RM0444; AN2606 Table 7"},
    {0x456, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 4, false, 0, "RM0444; AN2606 Table 7"},
    {0x460, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 4, false, 0, "RM0444; AN2606 Table 7"},
    {0x467, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 4, true, 256, "RM0444 §3.3.1; AN2606 Table 7"},

    // G4: RM0440 (UID 0x1FFF7590, FLASH_SIZE 0x1FFF75E0). G47x/G48x with DBANK set (the
    // factory setting): bank 2's pages are 0 to 127 with BKER, so Extended Erase counts them on.
    {0x468, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0440; AN2606 Table 7"},
    {0x469, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, true, 0, "RM0440 §3.3.1; AN2606 Table 7"},
    {0x479, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0440; AN2606 Table 7"},

    // H5: RM0492 (H503) and RM0481 §60 (UID 0x08FFF800, FLASH_SIZE 0x08FFF80C). Two banks whose
    // sectors are numbered from 0 with BKSEL: Extended Erase counts bank 2 on.
    {0x474, 0x08FFF80C, 0xFFFF, 0x08FFF800, 16, true, 0, "RM0492; AN2606 Table 7"},
    {0x478, 0x08FFF80C, 0xFFFF, 0x08FFF800, 16, true, 0, "RM0481 §60; AN2606 Table 7"},
    {0x484, 0x08FFF80C, 0xFFFF, 0x08FFF800, 16, true, 0, "RM0481 §60; AN2606 Table 7"},

    // H7: RM0433 (and RM0399 §64 for the same die) and RM0468 (UID 0x1FF1E800, F_SIZE
    // 0x1FF1E880), RM0455 §65 (H7A3/H7B3: UID 0x08FFF800, F_SIZE 0x08FFF80C). Bank 2's sectors
    // are numbered from 0 in FLASH_CR2: Extended Erase counts them on. H7R/S (RM0477): no
    // register known to this table.
    {0x483, 0x1FF1E880, 0xFFFF, 0x1FF1E800, 8, false, 0, "RM0468; AN2606 Table 7"},
    {0x450, 0x1FF1E880, 0xFFFF, 0x1FF1E800, 8, true, 0, "RM0433, RM0399 §64; AN2606 Table 7"},
    {0x480, 0x08FFF80C, 0xFFFF, 0x08FFF800, 8, true, 0, "RM0455 §65; AN2606 Table 7"},
    {0x485, 0, 0xFFFF, 0, 16, false, 0, "RM0477; AN2606 Table 7"},

    // L0: RM0377, RM0367, RM0376 (flash size 0x1FF8007C). The unique ID's words lie at
    // 0x1FF80050, 0x54 and 0x64: not one block.
    {0x457, 0x1FF8007C, 0xFFFF, 0, 8, false, 0, "RM0377; AN2606 Table 7"},
    {0x425, 0x1FF8007C, 0xFFFF, 0, 8, false, 0, "RM0377; AN2606 Table 7"},
    {0x417, 0x1FF8007C, 0xFFFF, 0, 8, false, 0, "RM0377/RM0367; AN2606 Table 7"},
    {0x447, 0x1FF8007C, 0xFFFF, 0, 8, false, 0, "RM0377/RM0367/RM0376; AN2606 Table 7"},

    // L1: RM0038 §31: F_SIZE at 0x1FF8004C (Cat.1, Cat.2; only its low byte for 0x429) or
    // 0x1FF800CC (Cat.3 to Cat.6); for 0x436 it is a code (0: 384 KiB, 1: 256 KiB), not a size,
    // and is left alone. The unique ID's words are not one block either (offsets 0, 4, 0x14).
    {0x416, 0x1FF8004C, 0xFFFF, 0, 8, false, 0, "RM0038 §31; AN2606 Table 7"},
    {0x429, 0x1FF8004C, 0x00FF, 0, 8, false, 0, "RM0038 §31; AN2606 Table 7"},
    {0x427, 0x1FF800CC, 0xFFFF, 0, 8, false, 0, "RM0038 §31; AN2606 Table 7"},
    {0x436, 0, 0xFFFF, 0, 8, false, 0, "RM0038 §31; AN2606 Table 7"},
    {0x437, 0x1FF800CC, 0xFFFF, 0, 8, false, 0, "RM0038 §31; AN2606 Table 7"},

    // L4: RM0394 §48 and RM0351 (UID 0x1FFF7590, FLASH_SIZE 0x1FFF75E0). RM0351 numbers the
    // pages of bank 2 from 256, also where bank 1 has fewer (L496xE: 0 to 127, then 256).
    {0x464, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0394 §48; AN2606 Table 7"},
    {0x435, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0394 §48; AN2606 Table 7"},
    {0x462, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0394 §48; AN2606 Table 7"},
    {0x415, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, true, 256, "RM0351 §3.3.1; AN2606 Table 7"},
    {0x461, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, true, 256, "RM0351 §3.3.1; AN2606 Table 7"},

    // L4+: RM0432 §58 (UID 0x1FFF7590, FLASH_SIZE 0x1FFF75E0); in dual-bank mode bank 2's pages
    // are numbered from 256 as on L4.
    {0x470, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, true, 256, "RM0432 §3.3.1, §58; AN2606 Table 7"},
    {0x471, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, true, 256, "RM0432 §3.3.1, §58; AN2606 Table 7"},

    // L5: RM0438 (UID 0x0BFA0590, FLASH_SIZE 0x0BFA05E0). DBANK set: bank 2's pages are 0 to 127
    // with BKER, so Extended Erase counts them on.
    {0x472, 0x0BFA05E0, 0xFFFF, 0x0BFA0590, 16, true, 0, "RM0438; AN2606 Table 7"},

    // U0: RM0503: no register known to this table.
    {0x459, 0, 0xFFFF, 0, 8, false, 0, "RM0503; AN2606 Table 7"},
    {0x489, 0, 0xFFFF, 0, 8, false, 0, "RM0503; AN2606 Table 7"},

    // U3: RM0487: no register known to this table.
    {0x454, 0, 0xFFFF, 0, 8, true, 0, "RM0487; AN2606 Table 7"},

    // U5: RM0456 §76 (UID 0x0BFA0700, FLASH_SIZE 0x0BFA07A0). Two banks, pages numbered from 0
    // with BKER: Extended Erase counts bank 2 on.
    {0x455, 0x0BFA07A0, 0xFFFF, 0x0BFA0700, 16, true, 0, "RM0456 §76; AN2606 Table 7"},
    {0x482, 0x0BFA07A0, 0xFFFF, 0x0BFA0700, 16, true, 0, "RM0456 §76; AN2606 Table 7"},
    {0x481, 0x0BFA07A0, 0xFFFF, 0x0BFA0700, 16, true, 0, "RM0456 §76; AN2606 Table 7"},
    {0x476, 0x0BFA07A0, 0xFFFF, 0x0BFA0700, 16, true, 0, "RM0456 §76; AN2606 Table 7"},

    // WB: RM0434 §42 and RM0473 §34 (UID 0x1FFF7590, FLASH_SIZE 0x1FFF75E0).
    {0x495, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0434 §42; AN2606 Table 7"},
    {0x494, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0473 §34; AN2606 Table 7"},

    // WBA: RM0493 and RM0515: no register known to this table.
    {0x492, 0, 0xFFFF, 0, 16, false, 0, "RM0493; AN2606 Table 7"},
    {0x4B0, 0, 0xFFFF, 0, 16, true, 0, "RM0515; AN2606 Table 7"},

    // WL: RM0453 §39 and RM0461 §37 (UID 0x1FFF7590, FLASHSIZE 0x1FFF75E0).
    {0x497, 0x1FFF75E0, 0xFFFF, 0x1FFF7590, 8, false, 0, "RM0453 §39, RM0461 §37; AN2606 Table 7"},
};

}  // namespace

const TChipFacts* FindChipFacts(uint32_t productId) {
  for (const TChipFacts& f : kFacts)
    if (f.ProductId == productId) return &f;
  return nullptr;
}

const std::vector<TChipFacts>& ChipFactsTable() {
  return kFacts;
}

}  // namespace morvane
