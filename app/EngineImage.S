/* The call engine module inside the program (call/EngineModule.h): one
   file to install and to update. The build strips the module and names it
   in ZELTO_ENGINE_IMAGE. */
    .section .rodata
    .balign 64
    .globl zelto_engine_image
    .globl zelto_engine_image_end
zelto_engine_image:
    .incbin ZELTO_ENGINE_IMAGE
zelto_engine_image_end:
    .section .note.GNU-stack,"",@progbits
