/* One flat image from address 0: code, then its constants. A code module has
   no writable data (its pages become read and execute after loading) and no
   relocations: every reference is relative to the instruction that makes it. */
ENTRY(pcx_export_decode)
PHDRS
{
  code PT_LOAD FLAGS(5);
}
SECTIONS
{
  . = 0;
  .text : { *(.text .text.*) } :code
  .rodata : ALIGN(16) { *(.rodata .rodata.*) } :code
  .data : { *(.data .data.* .bss .bss.* COMMON) } :code
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
