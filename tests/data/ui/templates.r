# User-interface resources in raw fields: the seeds of the resource readers'
# fuzz targets and the fixtures of their tests.

resource 'DLOG' 128 "Every control" {
    rect 60, 80, 340, 480        # bounds
    word 5                       # movable modal
    byte 1  byte 0               # visible
    byte 1  byte 0               # close box
    long 0x12345678              # reference constant
    word 128                     # item list
    pstring "Every control"
    align word
    word 0x300A                  # centred on the main screen
}

resource 'DLOG' 129 "No position" {
    rect 0, 0, 100, 200  word 1  byte 0 byte 0  byte 0 byte 0  long 0  word 129  pstring ""
}

resource 'dlgx' 128 {
    word 0
    long 0x0F
}

resource 'ALRT' 130 {
    rect 40, 40, 140, 340
    word 130
    word 0x5555
    word 0x300A
}

resource 'DITL' 128 {
    array word - 1 {
        { long 0  rect 240, 300, 260, 380  byte 4  pstring "OK"  align word }
        { long 0  rect 240, 200, 260, 280  byte 4  pstring "Cancel"  align word }
        { long 0  rect 20, 20, 38, 200  byte 5  pstring "Check box"  align word }
        { long 0  rect 44, 20, 62, 200  byte 6  pstring "Radio"  align word }
        { long 0  rect 70, 20, 86, 200  byte 136  pstring "Static text"  align word }
        { long 0  rect 94, 20, 110, 200  byte 16  pstring "Edit"  align word }
        { long 0  rect 120, 20, 136, 200  byte 7  byte 2  word 128 }
        { long 0  rect 20, 240, 52, 272  byte 32  byte 2  word 128 }
        { long 0  rect 150, 20, 170, 200  byte 0  byte 0 }
        { long 0  rect 0, 0, 0, 0  byte 1  byte 4  word 2  word 128 }
    }
}

resource 'DITL' 130 {
    array word - 1 {
        { long 0  rect 70, 210, 90, 290  byte 4  pstring "OK"  align word }
        { long 0  rect 10, 60, 60, 290  byte 8  pstring "^0"  align word }
    }
}

resource 'CNTL' 128 {
    rect 120, 20, 136, 200
    word 1           # value
    byte 1  byte 0   # visible
    word 0           # maximum
    word 128         # minimum: the pop-up's menu
    word 400         # pop-up button
    long 0
    pstring "Mode:"
}

resource 'MENU' 128 {
    word 128  word 0  word 0  word 0  word 0
    long 0xFFFFFFF7                  # item 3 disabled
    pstring "Mode"
    pstring "Normal"    byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 'M' byte 0x12 byte 0
    pstring "-"         byte 0 byte 0 byte 0 byte 0
    pstring "Screen"    byte 0 byte 0 byte 0 byte 1
    byte 0
}

resource 'ICON' 128 {
    hex "FFFFFFFF 80000001 80000001 80000001 80000001 80000001 80000001 80000001"
    hex "80000001 80000001 80000001 80000001 80000001 80000001 80000001 80000001"
    hex "80000001 80000001 80000001 80000001 80000001 80000001 80000001 80000001"
    hex "80000001 80000001 80000001 80000001 80000001 80000001 80000001 FFFFFFFF"
}

resource 'CURS' 128 {
    hex "0000 7FFE 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 7FFE 0000"
    hex "FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"
    point 8, 8
}

resource 'cicn' 128 {
    # pixel map: 8 x 8 pixels of 4 bits, 4 bytes a row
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

resource 'crsr' 128 {
    word 0x8001  long 96  long 170  long 0  word 0  long 0
    hex "0000 7FFE 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 4002 7FFE 0000"
    hex "FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF FFFF"
    point 8, 8  long 0  long 0
    # pixel map at 96: 16 x 16 pixels of 1 bit, colour table at 146
    long 0  word 0x8002  rect 0, 0, 16, 16  word 0  word 0  long 0  fixed 72  fixed 72
    word 0  word 1  word 1  word 1  long 0  long 146  long 0
    long 0  word 0  word 1
    word 0  word 0xFFFF  word 0xFFFF  word 0     # 0: yellow
    word 1  word 0  word 0x8000  word 0          # 1: green
    hex "FFFF 0000 FFFF 0000 FFFF 0000 FFFF 0000 FFFF 0000 FFFF 0000 FFFF 0000 FFFF 0000"
}
