# The preferences dialog, the effect styles dialog and the two name
# dialogs: their windows ('DLOG', 'dlgx'), items ('DITL'), pop-up buttons
# ('CNTL') and pop-up menus ('MENU').
#
# Item numbers and kinds are the ones the dialogs' code reads; items the
# code does not name are labels.

# ---------------------------------------------------------------------------
# Layer name (26000) and style name (26200): OK 1, Cancel 2, a label 3 and
# the name field 4.

resource 'DLOG' 26000 "Layer name" {
    rect 0, 0, 112, 340
    word 5              # movable modal
    byte 0  byte 0      # invisible until it is set up
    byte 0  byte 0      # no close box
    long 0
    word 26000          # item list
    pstring "Layer Name"
    align word
    word 0x300A         # centred on the main screen
}

resource 'dlgx' 26000 {
    word 0
    long 0x0F           # theme background, control hierarchy, movable modal, theme controls
}

resource 'DITL' 26000 "Layer name" {
    array word - 1 {
        { long 0  rect 76, 252, 96, 324  byte 4  pstring "OK"  align word }
        { long 0  rect 76, 164, 96, 236  byte 4  pstring "Cancel"  align word }
        { long 0  rect 22, 16, 38, 76  byte 136  pstring "Name:"  align word }
        { long 0  rect 22, 84, 38, 324  byte 16  pstring ""  align word }
    }
}

resource 'DLOG' 26200 "Style name" {
    rect 0, 0, 112, 340
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 26200
    pstring "Style Name"
    align word
    word 0x300A
}

resource 'dlgx' 26200 {
    word 0
    long 0x0F
}

resource 'DITL' 26200 "Style name" {
    array word - 1 {
        { long 0  rect 76, 252, 96, 324  byte 4  pstring "OK"  align word }
        { long 0  rect 76, 164, 96, 236  byte 4  pstring "Cancel"  align word }
        { long 0  rect 22, 16, 38, 96  byte 136  pstring "Style name:"  align word }
        { long 0  rect 22, 104, 38, 324  byte 16  pstring ""  align word }
    }
}

# ---------------------------------------------------------------------------
# Preferences (26100).

resource 'DLOG' 26100 "Preferences" {
    rect 0, 0, 396, 470
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 26100
    pstring "Preferences"
    align word
    word 0x300A
}

resource 'dlgx' 26100 {
    word 0
    long 0x0F
}

resource 'DITL' 26100 "Preferences" {
    array word - 1 {
        # 1, 2: OK and Cancel
        { long 0  rect 360, 382, 380, 454  byte 4  pstring "OK"  align word }
        { long 0  rect 360, 294, 380, 366  byte 4  pstring "Cancel"  align word }
        # 3, 4: colour mode
        { long 0  rect 18, 16, 34, 140  byte 136  pstring "Colour mode:"  align word }
        { long 0  rect 16, 148, 36, 300  byte 7  byte 2  word 26101 }
        # 5, 6: colour profile
        { long 0  rect 48, 16, 64, 140  byte 136  pstring "Colour profile:"  align word }
        { long 0  rect 46, 148, 66, 454  byte 7  byte 2  word 26102 }
        # 7 to 9: preview resolution
        { long 0  rect 82, 16, 98, 140  byte 136  pstring "Preview resolution:"  align word }
        { long 0  rect 82, 148, 98, 200  byte 16  pstring "72"  align word }
        { long 0  rect 82, 208, 98, 240  byte 136  pstring "dpi"  align word }
        # 10 to 12: output resolution
        { long 0  rect 108, 16, 124, 140  byte 136  pstring "Output resolution:"  align word }
        { long 0  rect 108, 148, 124, 200  byte 16  pstring "216"  align word }
        { long 0  rect 108, 208, 124, 240  byte 136  pstring "dpi"  align word }
        # 13, 14: file type
        { long 0  rect 144, 16, 160, 140  byte 136  pstring "File type:"  align word }
        { long 0  rect 142, 148, 162, 340  byte 7  byte 2  word 26103 }
        # 15, 16: the application that opens saved images
        { long 0  rect 176, 148, 192, 360  byte 136  pstring ""  align word }
        { long 0  rect 174, 370, 194, 454  byte 4  pstring "Choose…"  align word }
        # 17: label
        { long 0  rect 176, 16, 192, 140  byte 136  pstring "Opens with:"  align word }
        # 18, 19: where saved images go
        { long 0  rect 210, 16, 226, 140  byte 136  pstring "Save images:"  align word }
        { long 0  rect 208, 148, 228, 360  byte 7  byte 2  word 26104 }
        # 20 to 22: the chosen folder
        { long 0  rect 240, 148, 256, 360  byte 136  pstring ""  align word }
        { long 0  rect 238, 370, 258, 454  byte 4  pstring "Choose…"  align word }
        { long 0  rect 240, 16, 256, 140  byte 136  pstring "Folder:"  align word }
        # 23: embed the profile
        { long 0  rect 272, 148, 290, 454  byte 5  pstring "Embed the colour profile"  align word }
        # 24 to 27: labels of the layer options
        { long 0  rect 300, 16, 316, 140  byte 136  pstring "Layers from boxes:"  align word }
        { long 0  rect 0, 0, 0, 0  byte 136  pstring ""  align word }
        { long 0  rect 0, 0, 0, 0  byte 136  pstring ""  align word }
        { long 0  rect 0, 0, 0, 0  byte 136  pstring ""  align word }
        # 28, 29: anti-aliasing, box frames (shown with Option held)
        { long 0  rect 298, 148, 316, 300  byte 5  pstring "Anti-aliased"  align word }
        { long 0  rect 320, 148, 338, 300  byte 5  pstring "Include box frames"  align word }
    }
}

# Pop-up buttons: the menu's id in the minimum field.
resource 'CNTL' 26101 "Colour mode" {
    rect 16, 148, 36, 300
    word 1  byte 1 byte 0  word 0  word 26101  word 400  long 0
    pstring ""
}

resource 'CNTL' 26102 "Colour profile" {
    rect 46, 148, 66, 454
    word 1  byte 1 byte 0  word 0  word 26102  word 400  long 0
    pstring ""
}

resource 'CNTL' 26103 "File type" {
    rect 142, 148, 162, 340
    word 1  byte 1 byte 0  word 0  word 26103  word 400  long 0
    pstring ""
}

resource 'CNTL' 26104 "Save images" {
    rect 208, 148, 228, 360
    word 1  byte 1 byte 0  word 0  word 26104  word 400  long 0
    pstring ""
}

# Colour modes: 1 RGB, 2 CMYK, 3 greyscale.
resource 'MENU' 26101 {
    word 26101  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour mode"
    pstring "RGB"        byte 0 byte 0 byte 0 byte 0
    pstring "CMYK"       byte 0 byte 0 byte 0 byte 0
    pstring "Greyscale"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

# The installed profiles, filled when the dialog opens.
resource 'MENU' 26102 {
    word 26102  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour profile"
    byte 0
}

# File types: 1 TIFF, 2 Scitex CT, 3 layered TIFF, 4 to 6 JPEG, 7 PICT.
resource 'MENU' 26103 {
    word 26103  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "File type"
    pstring "TIFF"                  byte 0 byte 0 byte 0 byte 0
    pstring "Scitex CT"             byte 0 byte 0 byte 0 byte 0
    pstring "Layered TIFF"          byte 0 byte 0 byte 0 byte 0
    pstring "JPEG, low quality"     byte 0 byte 0 byte 0 byte 0
    pstring "JPEG, medium quality"  byte 0 byte 0 byte 0 byte 0
    pstring "JPEG, high quality"    byte 0 byte 0 byte 0 byte 0
    pstring "PICT"                  byte 0 byte 0 byte 0 byte 0
    byte 0
}

# Where saved images go: 1 ask, 2 the folder chosen here, 3 the document's
# folder.
resource 'MENU' 26104 {
    word 26104  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Save images"
    pstring "Ask where to save"         byte 0 byte 0 byte 0 byte 0
    pstring "Into this folder"          byte 0 byte 0 byte 0 byte 0
    pstring "Into the document's folder"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

# ---------------------------------------------------------------------------
# Effect styles (21600): OK 1, Cancel 2, the list's place 3, the sample's
# place 4 (202 x 122: a sample of 200 x 120 inside its frame), Rename 5,
# Delete 6, Apply 7, Import 8, Export 9.

resource 'DLOG' 21600 "Effect styles" {
    rect 0, 0, 296, 424
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21600
    pstring "Effect Styles"
    align word
    word 0x300A
}

resource 'dlgx' 21600 {
    word 0
    long 0x0F
}

resource 'DITL' 21600 "Effect styles" {
    array word - 1 {
        { long 0  rect 262, 336, 282, 408  byte 4  pstring "OK"  align word }
        { long 0  rect 262, 248, 282, 320  byte 4  pstring "Cancel"  align word }
        { long 0  rect 12, 12, 252, 200  byte 0  byte 0 }
        { long 0  rect 12, 210, 134, 412  byte 0  byte 0 }
        { long 0  rect 146, 210, 166, 304  byte 4  pstring "Rename…"  align word }
        { long 0  rect 146, 318, 166, 412  byte 4  pstring "Delete"  align word }
        { long 0  rect 176, 210, 196, 304  byte 4  pstring "Apply"  align word }
        { long 0  rect 206, 210, 226, 304  byte 4  pstring "Import…"  align word }
        { long 0  rect 206, 318, 226, 412  byte 4  pstring "Export…"  align word }
    }
}
