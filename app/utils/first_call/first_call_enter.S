/* The binders' common path (x86-64, System V calling convention). A binder pushes the
 * index of its function and jumps here with its library in r11. The call's arguments are
 * still where the caller put them: in rdi, rsi, rdx, rcx, r8, r9 and xmm0 to xmm7 (rax holds
 * the vector count of a variadic call, r10 a static chain), and on the stack above the
 * return address. They are kept while zd_first_call_bind binds the function, and the stack
 * is left as the caller left it before going on into it. */
    .text
    .p2align 4
    .globl zd_first_call_enter
    .hidden zd_first_call_enter
    .type zd_first_call_enter, @function
zd_first_call_enter:
    .cfi_startproc
    .cfi_def_cfa_offset 16
    endbr64
    pushq %rbp
    .cfi_def_cfa_offset 24
    .cfi_offset %rbp, -24
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    pushq %r10
    subq $136, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    movq %r11, %rdi
    movl 8(%rbp), %esi
    call zd_first_call_bind
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    addq $136, %rsp
    popq %r10
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    popq %rbp
    .cfi_def_cfa %rsp, 16
    addq $8, %rsp
    .cfi_def_cfa_offset 8
    jmpq *%r11
    .cfi_endproc
    .size zd_first_call_enter, .-zd_first_call_enter

    .section .note.GNU-stack, "", @progbits
