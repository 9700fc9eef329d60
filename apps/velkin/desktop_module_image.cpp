// The desktop module's file, carried in the program file in a section of
// its own (desktop_module.h). The build names the module's path; the
// compiler cache is off for this program's sources, since it cannot see the
// included bytes.
asm(".pushsection .velkin_desktop_module,\"a\"\n"
    ".balign 64\n"
    ".globl velkin_desktop_module_image\n"
    "velkin_desktop_module_image:\n"
    ".incbin \"" VELKIN_DESKTOP_MODULE_IMAGE "\"\n"
    ".globl velkin_desktop_module_image_end\n"
    "velkin_desktop_module_image_end:\n"
    ".popsection\n");
