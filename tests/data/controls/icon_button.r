# Colour icons of the icon push button tests: the button with icon number 5
# shows 'cicn' 10005 (red and blue in a checkerboard); 'cicn' 5 (all green)
# must never show.

resource 'cicn' 10005 {
    # 8 x 8 pixels of 4 bits, every pixel under the mask
    long 0  word 0x8004  rect 0, 0, 8, 8  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 8, 8      # mask
    long 0  word 2  rect 0, 0, 8, 8      # one-bit image
    long 0
    hex "FF00 FF00 FF00 FF00 FF00 FF00 FF00 FF00"
    hex "AA00 5500 AA00 5500 AA00 5500 AA00 5500"
    long 0  word 0  word 1                       # colour table: 2 entries
    word 0  word 0xFFFF  word 0  word 0          # 0: red
    word 1  word 0  word 0  word 0xFFFF          # 1: blue
    hex "01010101 10101010 01010101 10101010 01010101 10101010 01010101 10101010"
}

resource 'cicn' 5 {
    long 0  word 0x8004  rect 0, 0, 8, 8  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 8, 8
    long 0  word 2  rect 0, 0, 8, 8
    long 0
    hex "FF00 FF00 FF00 FF00 FF00 FF00 FF00 FF00"
    hex "FF00 FF00 FF00 FF00 FF00 FF00 FF00 FF00"
    long 0  word 0  word 0                       # colour table: 1 entry
    word 0  word 0  word 0xFFFF  word 0          # 0: green
    hex "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
}
