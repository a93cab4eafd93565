// Start-up code and interrupt stubs of the small-model DOS program (MZ .EXE).
//
// Memory: the code segment holds .text from offset 0; the data segment, DS = SS = ES,
// follows it in the image and holds .rodata/.data, .bss, the stack and the heap. The
// compiler's 16-bit code uses 32-bit offsets, so the top half of ESP and of every address
// register must stay zero: the start-up clears ESP's top half and nothing else writes it.
        .code16

        .section .text.start, "ax"
        .globl  _start, spin_cpu_ok
_start:
        // The processor first, with instructions an 8086 runs: the code below is 386 code,
        // which an 8086 would take for other instructions and a 286 refuses as invalid
        // (with interrupts off, a hang). An 8086 or 80186 keeps FLAGS bits 12-15 set; a 286
        // in real mode keeps bits 12-14 clear. The flags as found go back after the test.
        .arch   i8086
        pushf
        pushf
        pop     %ax
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lold_cpu
        mov     $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        popf
        test    $0x7000, %ax
        jnz     spin_cpu_ok
.Lold_cpu:
        // One line through DOS (function 09h, the text in the code segment), and the end
        // with exit code 1. DOS set DS to the PSP; it is not needed again.
        push    %cs
        pop     %ds
        mov     $cpu_text, %dx
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C01, %ax
        int     $0x21
cpu_text:
        .ascii  "Needs a 386 or later.\r\n$"
        // Back to the 32-bit instruction set ("i386" itself is a macro of the preprocessor).
        .arch   generic32
spin_cpu_ok:
        // The EXE header already set SS:SP to the data segment's stack; take ESP's top
        // half as well, and DS = ES = the data segment (ES must equal DS: the compiler's
        // string instructions write through ES).
        cli
        movw    %cs, %ax
        addw    $__text_paras, %ax
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        movw    %es, %bx                // the PSP segment, as DOS passes it
        movw    %ax, %ds
        movw    %ax, %es
        cld
        // Clear .bss (the stack lies above it and is painted by the C++ start-up).
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep     stosb
        movw    %bx, spin_psp_segment
        calll   spin_dos_start          // does not return
1:      hlt
        jmp     1b

// The four serial interrupt entries. An IRQ can arrive while DOS or the BIOS runs on a
// stack of its own, so each entry saves the full register set, loads the data segment
// into DS and ES, switches to a private stack in the data segment (the handler takes
// addresses of locals, which it reaches through DS), calls serial::PortInterrupt(j)
// with the flag still clear, and returns with iret. The handler never sets the flag, so
// the entries do not nest and one private stack serves all four.
        .text
        // Programs without the serial library (the small helpers) never hook a vector.
        .weak   _ZN6serial13PortInterruptEi
        .globl  spin_isr_entry0, spin_isr_entry1, spin_isr_entry2, spin_isr_entry3
spin_isr_entry0:
        pushal
        movw    $0, %ax
        jmp     isr_common
spin_isr_entry1:
        pushal
        movw    $1, %ax
        jmp     isr_common
spin_isr_entry2:
        pushal
        movw    $2, %ax
        jmp     isr_common
spin_isr_entry3:
        pushal
        movw    $3, %ax
isr_common:
        pushw   %ds
        pushw   %es
        movw    %cs, %bx
        addw    $__text_paras, %bx
        movw    %ss, %cx
        movl    %esp, %edx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %ss
        movl    $spin_isr_stack_top, %esp
        pushl   %ecx                    // interrupted SS
        pushl   %edx                    // interrupted ESP
        cld
        movzwl  %ax, %eax               // the entry number, in EAX (-mregparm=3)
        calll   _ZN6serial13PortInterruptEi
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %es
        popw    %ds
        popal
        iret

// Ctrl-Break (int 1Bh, called by the BIOS keyboard handler) and Ctrl-C (int 23h, called
// by DOS when it finds ^C at the console): returning with iret tells DOS to go on with
// the interrupted call, so neither ends the program behind the door's back (DOS's own
// int 23h would end it with the UART's vector still hooked).
        .globl  spin_break_handler, spin_critical_handler
spin_break_handler:
        iret

// Critical error (int 24h), with AH bit 3 set where DOS allows Fail and bit 5 where it
// allows Ignore. Fail (AL = 3) makes the DOS call return with the carry flag set (error
// 83), so the caller's own error path runs; DOS's handler would ask "Abort, Retry, Fail"
// and end the program on Abort. Where Fail is not allowed, Ignore (AL = 0) goes on as if
// the call had worked. Where neither is, the answer is Abort (AL = 2), with which DOS ends
// the program through its PSP and never returns to it: spin_critical_abort puts the
// machine back first. DOS calls this handler on the stack of the program's failed call
// (SS is the data segment); on another stack, the one below that call is used. The
// handler calls DOS itself nowhere.
spin_critical_handler:
        testb   $0x08, %ah
        jz      1f
        movb    $3, %al
        iret
1:      testb   $0x20, %ah
        jz      2f
        movb    $0, %al
        iret
2:      pushal
        pushw   %ds
        pushw   %es
        movw    %cs, %bx
        addw    $__text_paras, %bx
        movw    %ss, %cx
        movl    %esp, %edx
        movw    %bx, %ds
        movw    %bx, %es
        cmpw    %bx, %cx
        je      3f
        movw    %bx, %ss
        movl    spin_dos_call_esp, %esp
        subl    $64, %esp               // what DOS saved on the program's stack
3:      pushl   %ecx                    // interrupted SS
        pushl   %edx                    // interrupted ESP
        cld
        sti                             // the exit steps wait on the timer and the UART
        calll   spin_critical_abort
        cli
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %es
        popw    %ds
        popal
        movb    $2, %al
        iret

// void spin_int(int number, SpinIntRegs* regs): software interrupt `number` with AX, BX,
// CX, DX, SI, DI and ES from the record; the record gets the registers and the flags
// back. BP is saved around the call: some video BIOSes destroy it. The program is compiled
// with -mregparm=3: the number comes in EAX and the record in EDX; both go to the frame
// (number at 4(%ebp), record at 8(%ebp)), since the interrupt call needs every register.
// The number is written into the one int instruction below (real mode: the code segment
// is writable), and a jump follows the write so that no processor runs a copy it fetched
// before. Nothing calls this from an interrupt handler, so the instruction cannot change
// under a call in progress.
        .globl  spin_int
spin_int:
        pushl   %edx
        pushl   %eax
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movb    4(%ebp), %al
        movb    %al, %cs:.Lnumber
        jmp     .Lwritten
.Lwritten:
        movl    8(%ebp), %edi
        movw    12(%di), %ax
        movw    %ax, %es
        movw    0(%di), %ax
        movw    2(%di), %bx
        movw    4(%di), %cx
        movw    6(%di), %dx
        movw    8(%di), %si
        pushw   10(%di)
        popw    %di
        pushl   %ebp
        movl    %esp, spin_dos_call_esp // for the critical-error handler
        .byte   0xCD                    // int imm8, the number written above
.Lnumber:
        .byte   0x21
        popl    %ebp
.Lback:
        pushfw
        pushw   %di
        pushw   %ds
        movw    %ss, %di                // DS may have been changed by the call
        movw    %di, %ds
        movl    8(%ebp), %edi
        movw    %ax, 0(%di)
        movw    %bx, 2(%di)
        movw    %cx, 4(%di)
        movw    %dx, 6(%di)
        movw    %si, 8(%di)
        popw    %ax                     // DS after the call (unused)
        popw    %ax
        movw    %ax, 10(%di)
        movw    %es, %ax
        movw    %ax, 12(%di)
        popw    %ax
        movw    %ax, 14(%di)
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        addl    $8, %esp
        cld
        retl

        .bss
        .globl  spin_dos_call_esp
        .p2align 2
// The stack pointer at the program's last software-interrupt call (spin_int).
spin_dos_call_esp:
        .long   0

        .section .note.GNU-stack, "", @progbits
