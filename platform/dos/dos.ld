/* Small-model DOS .EXE: a 32-byte MZ header without relocations, the code segment, then
   the data segment (paragraph-aligned, so its segment is CS + __text_paras). The data
   segment holds .rodata/.data from the file, then .bss, the stack and the heap, which DOS
   provides as the header's extra paragraphs, no more than the minimum heap needs. */
/* ld writes an ELF file; objcopy -O binary makes the .EXE from it by load address. (ld's
   own binary output applies 16-bit relocations against the wrong value.) */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The main stack. platform/dos/stackdepth.py bounds what the doors' own code can use, from
   the compiler's frame sizes after the link-time optimisation: every indirect call taken
   to reach every function whose address is taken, the functions that can call each other
   that way counted all at once, crt0.S's pushes, the serial interrupt's entry at the
   deepest point and a critical error's abort below the deepest DOS call: 7042 bytes in each
   door. The deepest use measured, in DOSBox with the status panel on and the sysop's
   chat, panel and macro keys through its keyboard (tests/dosbox, sysop_keys), is 4808
   bytes, with the BIOS's keyboard and timer interrupts on the stack; the tests hold the
   reserve to at least that and 1 KiB more for other programs' interrupt handlers. */
__stack_size = 7168;
/* The serial interrupt's own stack: 68 bytes by the same bound, 56 measured. */
__isr_stack_size = 256;
/* The heap's largest need: the port record (136 bytes) and the first opening's 2148- and
   4096-byte buffers, each rounded to 8 bytes, 6384 bytes in all, and 16 to spare. */
__heap_min = 6400;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_size % 512)                        /* bytes in the last page */
    SHORT((__file_size + 511) / 512)                /* pages of 512 bytes */
    SHORT(0)                                        /* relocations */
    SHORT(2)                                        /* header paragraphs */
    SHORT(__min_paras)                              /* extra paragraphs needed */
    SHORT(__max_paras)                              /* extra paragraphs wanted */
    SHORT(__text_paras)                             /* SS, relative to the load segment */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, relative */
    SHORT(0x1C)                                     /* relocation table offset */
    SHORT(0)                                        /* overlay */
    . = 32;
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __text_size = SIZEOF(.text);
  __text_paras = __text_size / 16;

  .data 0 : AT(32 + __text_size)
  {
    /* Nothing lives at offset 0, so no object's address equals a null pointer. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(16);
  }
  __data_size = SIZEOF(.data);
  __file_size = 32 + __text_size + __data_size;

  .bss __data_size (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    spin_isr_stack_bottom = .;
    . += __isr_stack_size;
    spin_isr_stack_top = .;
    __bss_end = .;
    __stack_bottom = .;
    . += __stack_size;
    __stack_top = .;
    __heap_start = .;
  }
  __min_paras = (__heap_start - __data_size + __heap_min + 15) / 16;
  /* Ask DOS for exactly the minimum: a larger "wanted" figure makes DOS hand the program
     all the memory it asks for (the whole 64 KiB data segment) when it has it. */
  __max_paras = __min_paras;

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu.*) }
}
ASSERT(__text_size <= 0x10000, "code does not fit in one 64 KiB segment")
ASSERT(__heap_start + __heap_min <= 0x10000, "data, stack and heap do not fit in 64 KiB")
