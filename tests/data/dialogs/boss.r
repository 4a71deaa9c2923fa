# Dialog templates of the dialog framework's tests.

# A movable modal dialog with a close box, 300 x 200.
resource 'DLOG' 20100 "Plain" {
    rect 0, 0, 200, 300          # bounds
    word 5                       # movable modal
    byte 0  byte 0               # invisible
    byte 1  byte 0               # close box
    long 0                       # reference constant
    word 20100                   # item list
    pstring "Plain"
    align word
    word 0
}

# The same without a close box.
resource 'DLOG' 20200 "No close box" {
    rect 0, 0, 200, 300
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 20200
    pstring "No close box"
    align word
    word 0
}

# A document window of 320 x 240 that the grow box resizes.
resource 'DLOG' 20300 "Resizable" {
    rect 0, 0, 240, 320
    word 8
    byte 0  byte 0
    byte 1  byte 0
    long 0
    word 20300
    pstring "Resizable"
    align word
    word 0
}

# A tab's container: 200 x 100, the least size its limits allow.
resource 'DLOG' 20310 "Tab" {
    rect 0, 0, 100, 200
    word 8
    byte 0  byte 0
    byte 1  byte 0
    long 0
    word 20310
    pstring "Tab"
    align word
    word 0
}
