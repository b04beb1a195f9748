/* CloseColorProfile exported as a stub with no entry in the unwind table
 * (.pdata): plain code that jumps on to the real export, as hand-written
 * assembly without .seh directives would be. Windows cannot walk the stack
 * through such a function. */
__asm__(
    ".text\n"
    ".globl PlantedCloseColorProfile\n"
    "PlantedCloseColorProfile:\n"
    "    jmp CloseColorProfile\n");
