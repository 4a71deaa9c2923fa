# Resources of the dialog utility tests: colour icons with known masks, an
# alert, a string list and a sound.

resource 'cicn' 200 {
    # 8 x 8 pixels of 4 bits; the mask covers columns 2 to 5 of rows 1 to 6
    long 0  word 0x8004  rect 0, 0, 8, 8  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 8, 8      # mask
    long 0  word 2  rect 0, 0, 8, 8      # one-bit image
    long 0
    hex "0000 3C00 3C00 3C00 3C00 3C00 3C00 0000"
    hex "FF00 FF00 FF00 FF00 FF00 FF00 FF00 FF00"
    long 0  word 0  word 1                       # colour table: 2 entries
    word 0  word 0xFFFF  word 0  word 0          # 0: red
    word 1  word 0  word 0  word 0xFFFF          # 1: blue
    hex "11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111111"
}

resource 'cicn' 201 {
    # 8 x 8, nothing opaque
    long 0  word 0x8004  rect 0, 0, 8, 8  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 8, 8
    long 0  word 2  rect 0, 0, 8, 8
    long 0
    hex "0000 0000 0000 0000 0000 0000 0000 0000"
    hex "0000 0000 0000 0000 0000 0000 0000 0000"
    long 0  word 0  word 0
    word 0  word 0  word 0  word 0
    hex "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
}

resource 'ALRT' 300 {
    rect 0, 0, 100, 300
    word 300
    word 0x5555
    word 0
}

resource 'DITL' 300 {
    word 1
    long 0  rect 70, 220, 90, 290  byte 4  pstring "OK"  align word
    long 0  rect 10, 60, 50, 290  byte 136  pstring "^0"  align word
}

resource 'STR#' 300 {
    word 2
    pstring "First message"
    pstring "Second message"
}

resource 'snd ' 300 {
    hex "0001 0001 0005 0000 0080 0001 8051 0000 0000 0000 0014"
}
