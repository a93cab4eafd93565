#!/bin/sh
# Prints the size of a DOS program and the memory it occupies, from its linker map, and
# keeps the report beside the program (PROGRAM.EXE.mem).
exe=$1
map=$exe.map
sym() { awk -v s="$1" '$2 == s && $1 ~ /^0x/ { printf "%d\n", $1; exit }' "$map"; }
text=$(sym __text_size)
data=$(sym __data_size)
bss_start=$(sym __bss_start)
bss_end=$(sym __bss_end)
stack_bottom=$(sym __stack_bottom)
stack_top=$(sym __stack_top)
heap=$(sym __heap_start)
heap_min=$(sym __heap_min)
size=$(wc -c < "$exe")
bss=$((bss_end - bss_start))
stack=$((stack_top - stack_bottom))
loaded=$((256 + text + heap + heap_min))
echo "$(basename "$exe"): file $size bytes; code $text, data $data, bss $bss (incl. the $((bss_end - $(sym spin_isr_stack_bottom)))-byte interrupt stack), stack $stack, heap $heap_min from offset $heap; data segment $((heap + heap_min)) bytes; loaded with the PSP $loaded bytes" | tee "$exe.mem"
