// A small Cortex-M program laid out as a GCC project lays it out: the vector table and the code
// in flash, initialised data stored behind the code and copied to RAM at start, zeroed data in
// RAM only, and a block of constants at a fixed flash address of its own (calibration values, a
// version record) after a gap.
#include <stdint.h>

extern uint32_t _sidata, _sdata, _edata, _sbss, _ebss, _estack;

int main(void);

void Reset_Handler(void) {
  uint32_t* from = &_sidata;
  for (uint32_t* to = &_sdata; to < &_edata;) *to++ = *from++;
  for (uint32_t* to = &_sbss; to < &_ebss;) *to++ = 0;
  main();
  for (;;) {
  }
}

void Default_Handler(void) {
  for (;;) {
  }
}

__attribute__((section(".isr_vector"), used)) void* const vectors[16] = {&_estack,
                                                                         Reset_Handler,
                                                                         Default_Handler,
                                                                         Default_Handler,
                                                                         Default_Handler,
                                                                         Default_Handler,
                                                                         Default_Handler,
                                                                         0,
                                                                         0,
                                                                         0,
                                                                         0,
                                                                         Default_Handler,
                                                                         Default_Handler,
                                                                         0,
                                                                         Default_Handler,
                                                                         Default_Handler};

volatile uint32_t counter = 0x12345678;
char greeting[] = "Morvane Testbild";
static volatile uint32_t scratch[64];

// Ends in explicit 0xFF, which the file gives like any other byte.
__attribute__((section(".fixed"), used)) const uint8_t calibration[64] = {
    0xC0, 0xFF, 0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
    0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x00,
    0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int main(void) {
  for (unsigned i = 0; i < 64; ++i)
    scratch[i] = calibration[i] + (uint8_t)greeting[i % 16] + counter++;
  return 0;
}
