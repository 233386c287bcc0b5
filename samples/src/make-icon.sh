#!/bin/sh
# SPDX-License-Identifier: MIT
# make-icon.sh OUTPUT - writes a 16x16 two-colour icon file (198 bytes):
# a dark frame with a diagonal cross on a light ground.
set -eu
out=$1

byte() { printf "\\$(printf '%03o' "$1")"; }
u16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16 & 65535)); }

{
    # ICONDIR: reserved, type 1 (icon), one image
    u16 0; u16 1; u16 1
    # ICONDIRENTRY: 16x16, 2 colours, 1 plane, 1 bit, 176 bytes at offset 22
    byte 16; byte 16; byte 2; byte 0; u16 1; u16 1; u32 176; u32 22
    # BITMAPINFOHEADER: height counts the colour and the mask rows
    u32 40; u32 16; u32 32; u16 1; u16 1; u32 0; u32 128; u32 0; u32 0
    u32 2; u32 0
    # palette: 0 = dark blue, 1 = light yellow (B, G, R, 0)
    byte 128; byte 32; byte 0; byte 0
    byte 160; byte 255; byte 255; byte 0
    # colour rows, bottom up, 1 bit per pixel, each row padded to 32 bits
    y=0
    while [ $y -lt 16 ]; do
        if [ $y -eq 0 ] || [ $y -eq 15 ]; then
            row=0
        else
            row=$(( 0xFFFF & ~(0x8001 | (0x8000 >> y) | (1 << y)) ))
        fi
        byte $((row >> 8)); byte $((row & 255)); byte 0; byte 0
        y=$((y + 1))
    done
    # transparency mask: every pixel opaque
    i=0
    while [ $i -lt 64 ]; do byte 0; i=$((i + 1)); done
} > "$out"
