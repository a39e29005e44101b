// bool CallDos(Registers* r): interrupt 21h with AX, BX, CX, DX, SI and DI
// loaded from the record and stored back into it; true when DOS left the
// carry flag clear. The record's layout is that of Registers in
// interrupts.h: six 16-bit fields in that order.
        .code16
        .text
        .globl CallDos
CallDos:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %edi
        movzwl  0(%edi), %eax
        movzwl  2(%edi), %ebx
        movzwl  4(%edi), %ecx
        movzwl  6(%edi), %edx
        movzwl  8(%edi), %esi
        movzwl  10(%edi), %edi
        int     $0x21
        // Nothing below changes the flags until setnc.
        pushl   %edi
        movl    8(%ebp), %edi
        movw    %ax, 0(%edi)
        movw    %bx, 2(%edi)
        movw    %cx, 4(%edi)
        movw    %dx, 6(%edi)
        movw    %si, 8(%edi)
        popl    %eax
        movw    %ax, 10(%edi)
        setnc   %al
        movzbl  %al, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
