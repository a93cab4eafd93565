// FOSSIL.COM: a small FOSSIL (revision 5) for COM1, for the DOSBox tests only. It is a test
// tool, not a product: plain and small, polled, COM1 at 3F8h alone, no interrupts of its
// own, no flow control, no keyboard or screen services.
//
// Run once, it hooks int 14h and stays resident. The handler carries the revision-5
// signature (1954h at offset 6, the highest function at offset 8) and serves the functions
// a door uses on port 0 (DX = 0); any other port goes to the int 14h it found. Every call
// first moves what the UART received (16550 FIFO on, polled) into a 255-byte ring; block
// write sends synchronously, polling THRE, 16 bytes to the FIFO at a time. Status: AH is
// the line status (THRE, TEMT) with the ring's data-ready and overrun bits, AL the modem
// status (bit 7 DCD) with bit 3 set. The driver information block reports the FIFO as the
// output buffer: 16 bytes, all free once the transmitter is empty.
//
// FOSSIL /S installs a smaller FOSSIL, as an old one is: its highest function is 0Ch (no
// block calls, no information block; a call above it returns with nothing done), and its
// 04h leaves BX as it was, so only the byte after the signature tells the highest. It then
// serves 02h (receive, waiting for a byte) and 0Ch (the next byte without taking it) too.
//
// The handler counts its initialisations (04h), de-initialisations (05h) and looks at the
// next byte (0Ch) in the bytes at offsets 9, 10 and 11. Run again while resident, it
// writes "init=NN deinit=NN peek=NN" (hex) to
// its standard output and ends, so a test sees that a door opened and closed the port
// through it. It writes nothing else, so the screen stays as the test expects it.
        .code16
        .text
        .globl  _start
_start:
        jmp     install

        .set    BASE, 0x3F8
        .set    LSR, BASE + 5
        .set    MSR, BASE + 6
        .set    LCR, BASE + 3
        .set    MCR, BASE + 4
        .set    HIGHEST, 0x1B

handler:
        .byte   0xEB, body - handler - 2        // jmp short body
        .byte   0, 0, 0, 0
        .word   0x1954                          // offset 6: the signature
highest: .byte  HIGHEST                         // offset 8: the highest function
inits:  .byte   0                               // offset 9: 04h calls
deinits: .byte  0                               // offset 10: 05h calls
peeks:  .byte   0                               // offset 11: 0Ch calls (at most FFh)

body:
        testw   %dx, %dx
        jz      1f
        ljmp    *%cs:old14
1:      sti
        cld
        pushw   %bx
        pushw   %cx
        pushw   %dx
        pushw   %si
        pushw   %di
        pushw   %ds
        pushw   %cs
        popw    %ds
        call    poll
        cmpb    highest, %ah
        ja      done
        movzbw  %ah, %bx
        addw    %bx, %bx
        jmp     *table(%bx)

done:   popw    %ds
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        iret

table:  .word   setspeed, done, receive, status, init, deinit, dtr, done
        .word   done, done, purgein, sendnowait, peek, done, done, flow
        .word   done, done, done, done, done, done, done, done
        .word   blockread, blockwrite, brk, info

// Moves every byte the UART holds into the ring; a byte that finds the ring full is lost
// and noted as an overrun. Keeps every register.
poll:   pushw   %ax
        pushw   %bx
        pushw   %dx
1:      movw    $LSR, %dx
        inb     %dx, %al
        testb   $1, %al
        jz      3f
        movw    $BASE, %dx
        inb     %dx, %al
        movzbw  head, %bx
        movb    %al, ring(%bx)
        incb    %bl
        cmpb    tail, %bl
        je      2f
        movb    %bl, head
        jmp     1b
2:      movb    $2, overrun
        jmp     1b
3:      popw    %dx
        popw    %bx
        popw    %ax
        ret

// AX = the status word of 03h.
linestatus:
        movw    $LSR, %dx
        inb     %dx, %al
        andb    $0x60, %al
        orb     overrun, %al
        movb    $0, overrun
        movb    head, %ah
        cmpb    tail, %ah
        je      1f
        orb     $1, %al
1:      movb    %al, %ah
        movw    $MSR, %dx
        inb     %dx, %al
        orb     $0x08, %al
        ret

// 00h: AL = speed code (bits 7-5) and the line format (bits 4-0, as the LCR's).
setspeed:
        call    setline
        // falls through: 00h answers with the status
status: call    linestatus
        jmp     done

// The line as AL of 00h says; changes AX, BX, CX and DX.
setline:
        movb    %al, speed
        movzbw  %al, %bx
        shrw    $5, %bx
        addw    %bx, %bx
        movw    divisors(%bx), %cx
        andb    $0x1F, %al
        movb    %al, %ah
        orb     $0x80, %al
        movw    $LCR, %dx
        outb    %al, %dx
        movw    $BASE, %dx
        movb    %cl, %al
        outb    %al, %dx
        incw    %dx
        movb    %ch, %al
        outb    %al, %dx
        movw    $LCR, %dx
        movb    %ah, %al
        outb    %al, %dx
        ret

// 04h: DTR and RTS up; AX = the signature, BH the revision, BL the highest function.
init:   incb    inits
        movw    $MCR, %dx
        inb     %dx, %al
        orb     $0x03, %al
        outb    %al, %dx
        movw    $0x1954, %ax
        cmpb    $0, tells_highest
        popw    %ds
        popw    %di
        popw    %si
        popw    %dx
        popw    %cx
        popw    %bx
        je      1f
        movw    $0x0500 + HIGHEST, %bx
1:      iret

// 05h: nothing to undo; DTR stays as it is.
deinit: incb    deinits
        jmp     done

// 06h: AL = 1 raises DTR, 0 drops it.
dtr:    movb    %al, %bl
        movw    $MCR, %dx
        inb     %dx, %al
        andb    $0xFE, %al
        andb    $1, %bl
        orb     %bl, %al
        outb    %al, %dx
        jmp     done

// 0Ah: the ring is emptied. (09h has nothing to purge: every write is sent at once.)
purgein:
        movb    head, %al
        movb    %al, tail
        jmp     done

// 0Bh: AX = 1 when the byte went to the UART, 0 when it had no room. Polled, with no
// buffer of its own, it gives the UART a moment (a bounded wait, about a character) to
// take the byte: a caller sending a byte at a time then sends at the line's speed.
sendnowait:
        movb    %al, %bl
        movw    $LSR, %dx
        movw    $0x4000, %cx
1:      inb     %dx, %al
        testb   $0x20, %al
        jnz     2f
        loop    1b
        jmp     3f
2:      movw    $BASE, %dx
        movb    %bl, %al
        outb    %al, %dx
        movw    $1, %cx
3:      movw    %cx, %ax
        jmp     done

// 02h: AL = the next received byte, AH = 0, waiting until one comes.
receive:
        call    poll
        movb    head, %al
        cmpb    tail, %al
        je      receive
        movzbw  tail, %bx
        movb    ring(%bx), %al
        incb    %bl
        movb    %bl, tail
        xorb    %ah, %ah
        jmp     done

// 0Ch: AX = the next received byte, left in the ring; FFFFh when none waits.
peek:   incb    peeks
        jnz     2f
        decb    peeks
2:      movw    $0xFFFF, %ax
        movb    head, %bl
        cmpb    tail, %bl
        je      1f
        movzbw  tail, %bx
        movzbw  ring(%bx), %ax
1:      jmp     done

// 0Fh: kept only.
flow:   movb    %al, flowbits
        jmp     done

// 18h: up to CX bytes from the ring to ES:DI; AX = how many.
blockread:
        movb    head, %al
        subb    tail, %al
        movzbw  %al, %ax
        cmpw    %cx, %ax
        jbe     1f
        movw    %cx, %ax
1:      movw    %ax, %cx
        jcxz    3f
        movzbw  tail, %bx
2:      movb    ring(%bx), %dl
        movb    %dl, %es:(%di)
        incw    %di
        incb    %bl
        loop    2b
        movb    %bl, tail
3:      jmp     done

// 19h: CX bytes from ES:DI, sent before the call returns; AX = CX.
blockwrite:
        pushw   %cx
        jcxz    3f
1:      call    poll
        movw    $LSR, %dx
        inb     %dx, %al
        testb   $0x20, %al
        jz      1b
        movb    $16, %bl
        movw    $BASE, %dx
2:      movb    %es:(%di), %al
        outb    %al, %dx
        incw    %di
        decw    %cx
        jz      3f
        decb    %bl
        jnz     2b
        jmp     1b
3:      popw    %ax
        jmp     done

// 1Ah: AL = 1 starts a break, 0 ends it.
brk:    movb    %al, %bl
        andb    $1, %bl
        shlb    $6, %bl
        movw    $LCR, %dx
        inb     %dx, %al
        andb    $0xBF, %al
        orb     %bl, %al
        outb    %al, %dx
        jmp     done

// 1Bh: up to CX bytes of the driver information block to ES:DI; AX = how many.
info:   movb    head, %al
        subb    tail, %al
        notb    %al                     // 255 - bytes waiting
        movzbw  %al, %ax
        movw    %ax, info_rxfree
        movw    $LSR, %dx
        inb     %dx, %al
        andw    $0x40, %ax
        shrw    $2, %ax                 // 16 when the transmitter is empty, else 0
        movw    %ax, info_txfree
        movb    speed, %al
        movb    %al, info_speed
        movw    $info_end - info_block, %ax
        cmpw    %cx, %ax
        jbe     1f
        movw    %cx, %ax
1:      movw    %ax, %cx
        movw    $info_block, %si
        rep     movsb
        jmp     done

divisors:
        .word   6, 3, 384, 192, 96, 48, 24, 12

info_block:
        .word   info_end - info_block
        .byte   5, 1                    // revision 5, this driver's version 1
        .word   ident
info_seg: .word 0
        .word   255                     // receive buffer
info_rxfree: .word 255
        .word   16                      // transmit buffer (the FIFO)
info_txfree: .word 16
        .byte   80, 25
info_speed: .byte 0
info_end:

ident:  .asciz  "Test FOSSIL for the DOSBox runs"
old14:  .long   0
speed:  .byte   0x23                    // 38400 bit/s, 8N1
overrun: .byte  0
flowbits: .byte 0
tells_highest: .byte 1                          // 04h gives the highest function in BL
head:   .byte   0
tail:   .byte   0
ring:   .space  256
resident_end:

// --- Not resident -------------------------------------------------------------------
install:
        movw    $0x3514, %ax
        int     $0x21
        cmpw    $0x1954, %es:6(%bx)
        je      report
        // /S (any case) in the command tail: the smaller FOSSIL.
        movzbw  0x80, %cx
        movw    $0x81, %si
        cld
1:      jcxz    3f
        lodsb
        decw    %cx
        cmpb    $'/', %al
        jne     1b
        jcxz    3f
        lodsb
        orb     $0x20, %al
        cmpb    $'s', %al
        jne     3f
        movb    $0x0C, highest
        movb    $0, tells_highest
3:
        movw    %bx, old14
        movw    %es, old14 + 2
        movw    %cs, info_seg
        // Polled: no UART interrupts; the FIFO on and cleared; 38400 bit/s, 8N1.
        movw    $BASE + 1, %dx
        xorb    %al, %al
        outb    %al, %dx
        incw    %dx
        movb    $0xC7, %al
        outb    %al, %dx
        movb    speed, %al
        call    setline
        movw    $handler, %dx
        movw    $0x2514, %ax
        int     $0x21
        movw    $(resident_end - _start + 0x100 + 15) / 16, %dx
        movw    $0x3100, %ax
        int     $0x21

// The counts of the resident copy at ES:BX.
report:
        movb    %es:9(%bx), %al
        movw    $msg_init, %di
        call    hex
        movb    %es:10(%bx), %al
        movw    $msg_deinit, %di
        call    hex
        movb    %es:11(%bx), %al
        movw    $msg_peek, %di
        call    hex
        movw    $0x4000, %ax
        movw    $1, %bx
        movw    $msg_end - msg, %cx
        movw    $msg, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

// AL as two hex digits at DS:DI.
hex:    movb    %al, %ah
        shrb    $4, %al
        call    1f
        movb    %ah, %al
1:      andb    $0x0F, %al
        addb    $'0', %al
        cmpb    $'9', %al
        jbe     2f
        addb    $'A' - '0' - 10, %al
2:      movb    %al, (%di)
        incw    %di
        ret

msg:    .ascii  "init="
msg_init: .ascii "00 deinit="
msg_deinit: .ascii "00 peek="
msg_peek: .ascii "00\r\n"
msg_end:

        .section .note.GNU-stack, "", @progbits
