# Resources of the drawing context's tests.

# An 8 x 8 colour icon whose mask covers only the left four columns: pixels
# of index 0 (red) and 1 (blue) alternate along each row.
resource 'cicn' 200 {
    long 0  word 0x8004  rect 0, 0, 8, 8  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 8, 8      # mask
    long 0  word 2  rect 0, 0, 8, 8      # one-bit image
    long 0
    hex "F000 F000 F000 F000 F000 F000 F000 F000"
    hex "AA00 5500 AA00 5500 AA00 5500 AA00 5500"
    long 0  word 0  word 1                       # colour table: 2 entries
    word 0  word 0xFFFF  word 0  word 0          # 0: red
    word 1  word 0  word 0  word 0xFFFF          # 1: blue
    hex "01010101 10101010 01010101 10101010 01010101 10101010 01010101 10101010"
}

# A 16 x 16 colour icon standing in for the system's caution icon (2): all
# red under a full mask.
resource 'cicn' 2 {
    long 0  word 0x8008  rect 0, 0, 16, 16  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 4  word 1  word 4  long 0  long 0  long 0
    long 0  word 2  rect 0, 0, 16, 16    # mask
    long 0  word 2  rect 0, 0, 16, 16    # one-bit image
    long 0
    hex "FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"
    hex "FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"
    long 0  word 0  word 0                       # colour table: 1 entry
    word 0  word 0xFFFF  word 0  word 0          # 0: red
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
    hex "00000000 00000000"
}
