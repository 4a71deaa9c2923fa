# The effects dialog's tabs: outer shadow (21000), inner shadow (21100),
# outer glow (21200), inner glow (21300) and bevel and emboss (21400), with
# their pop-up buttons ('CNTL'), their menus ('MENU') and the fly-out menu of
# effect styles (20600).
#
# Every tab keeps these items: 1 OK, 2 Cancel, 3 Preview, 4 a line that
# marks the lower edge of what is redrawn when tabs change (the buttons lie
# below it), 5 the effect's check box, the effect's items, and last the
# panel frame.  Slider bars and the angle dial are made by the tabs over
# the user items that hold their places.  Blend-mode menus list 21 items in
# the order the tabs map to blend modes (separators are "-"); colour menus
# are filled with the host's colours when a tab opens.  An opacity row has
# no item of its own for its label: the label of the blend-mode row above it
# runs on to a third line ("Opacity:"), one row (two lines of the label
# font) further down; a shade row so takes its colour row's label ("Shade:").
# The window is wide enough for the five tab titles side by side.

resource 'DLOG' 21000 "Outer Shadow" {
    rect 0, 0, 400, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21000
    pstring "Outer Shadow"
    align word
    word 0
}

resource 'dlgx' 21000 {
    word 0
    long 0x0F
}

resource 'DITL' 21000 "Outer Shadow" {
    array word - 1 {
        # 1
        { long 0  rect 372, 392, 392, 464  byte 4  pstring "OK"  align word }
        # 2
        { long 0  rect 372, 304, 392, 376  byte 4  pstring "Cancel"  align word }
        # 3
        { long 0  rect 374, 16, 390, 120  byte 5  pstring "Preview"  align word }
        # 4
        { long 0  rect 360, 8, 361, 472  byte 7  byte 2  word 21050 }
        # 5
        { long 0  rect 10, 16, 26, 240  byte 5  pstring "Outer Shadow"  align word }
        # 6
        { long 0  rect 42, 16, 82, 112  byte 136  pstring "Blend mode:\r\rOpacity:"  align word }
        # 7
        { long 0  rect 40, 116, 60, 276  byte 7  byte 2  word 21001 }
        # 8
        { long 0  rect 66, 119, 82, 199  byte 7  byte 2  word 21004 }
        # 9
        { long 0  rect 65, 206, 83, 464  byte 0  byte 0 }
        # 10
        { long 0  rect 90, 16, 106, 112  byte 136  pstring "Size:"  align word }
        # 11
        { long 0  rect 90, 119, 106, 177  byte 16  pstring "0"  align word }
        # 12
        { long 0  rect 89, 206, 107, 464  byte 0  byte 0 }
        # 13
        { long 0  rect 114, 16, 130, 112  byte 136  pstring "Spread:"  align word }
        # 14
        { long 0  rect 114, 119, 130, 177  byte 16  pstring "0"  align word }
        # 15
        { long 0  rect 113, 206, 131, 464  byte 0  byte 0 }
        # 16
        { long 0  rect 240, 262, 256, 468  byte 5  pstring "Layer knocks out shadow"  align word }
        # 17
        { long 0  rect 138, 16, 178, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 18
        { long 0  rect 136, 116, 156, 296  byte 7  byte 2  word 21003 }
        # 19
        { long 0  rect 162, 119, 178, 177  byte 16  pstring "0"  align word }
        # 20
        { long 0  rect 161, 206, 179, 464  byte 0  byte 0 }
        # 21
        { long 0  rect 186, 16, 202, 112  byte 136  pstring "Distance:"  align word }
        # 22
        { long 0  rect 186, 119, 202, 177  byte 16  pstring "0"  align word }
        # 23
        { long 0  rect 185, 206, 203, 464  byte 0  byte 0 }
        # 24
        { long 0  rect 210, 16, 226, 112  byte 136  pstring "Angle:"  align word }
        # 25
        { long 0  rect 208, 206, 256, 254  byte 0  byte 0 }
        # 26
        { long 0  rect 210, 119, 226, 177  byte 16  pstring "120"  align word }
        # 27
        { long 0  rect 258, 16, 274, 112  byte 136  pstring "Noise:"  align word }
        # 28
        { long 0  rect 258, 119, 274, 177  byte 16  pstring "0"  align word }
        # 29
        { long 0  rect 257, 206, 275, 464  byte 0  byte 0 }
        # 30
        { long 0  rect 34, 8, 352, 472  byte 7  byte 2  word 21051 }
    }
}

resource 'DLOG' 21100 "Inner Shadow" {
    rect 0, 0, 400, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21100
    pstring "Inner Shadow"
    align word
    word 0
}

resource 'dlgx' 21100 {
    word 0
    long 0x0F
}

resource 'DITL' 21100 "Inner Shadow" {
    array word - 1 {
        # 1
        { long 0  rect 372, 392, 392, 464  byte 4  pstring "OK"  align word }
        # 2
        { long 0  rect 372, 304, 392, 376  byte 4  pstring "Cancel"  align word }
        # 3
        { long 0  rect 374, 16, 390, 120  byte 5  pstring "Preview"  align word }
        # 4
        { long 0  rect 360, 8, 361, 472  byte 7  byte 2  word 21150 }
        # 5
        { long 0  rect 10, 16, 26, 240  byte 5  pstring "Inner Shadow"  align word }
        # 6
        { long 0  rect 42, 16, 82, 112  byte 136  pstring "Blend mode:\r\rOpacity:"  align word }
        # 7
        { long 0  rect 40, 116, 60, 276  byte 7  byte 2  word 21101 }
        # 8
        { long 0  rect 66, 119, 82, 199  byte 7  byte 2  word 21104 }
        # 9
        { long 0  rect 65, 206, 83, 464  byte 0  byte 0 }
        # 10
        { long 0  rect 90, 16, 106, 112  byte 136  pstring "Size:"  align word }
        # 11
        { long 0  rect 90, 119, 106, 177  byte 16  pstring "0"  align word }
        # 12
        { long 0  rect 89, 206, 107, 464  byte 0  byte 0 }
        # 13
        { long 0  rect 114, 16, 130, 112  byte 136  pstring "Choke:"  align word }
        # 14
        { long 0  rect 114, 119, 130, 177  byte 16  pstring "0"  align word }
        # 15
        { long 0  rect 113, 206, 131, 464  byte 0  byte 0 }
        # 16
        { long 0  rect 138, 16, 178, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 17
        { long 0  rect 136, 116, 156, 296  byte 7  byte 2  word 21103 }
        # 18
        { long 0  rect 162, 119, 178, 177  byte 16  pstring "0"  align word }
        # 19
        { long 0  rect 161, 206, 179, 464  byte 0  byte 0 }
        # 20
        { long 0  rect 186, 16, 202, 112  byte 136  pstring "Distance:"  align word }
        # 21
        { long 0  rect 186, 119, 202, 177  byte 16  pstring "0"  align word }
        # 22
        { long 0  rect 185, 206, 203, 464  byte 0  byte 0 }
        # 23
        { long 0  rect 210, 16, 226, 112  byte 136  pstring "Angle:"  align word }
        # 24
        { long 0  rect 208, 206, 256, 254  byte 0  byte 0 }
        # 25
        { long 0  rect 210, 119, 226, 177  byte 16  pstring "120"  align word }
        # 26
        { long 0  rect 258, 16, 274, 112  byte 136  pstring "Noise:"  align word }
        # 27
        { long 0  rect 258, 119, 274, 177  byte 16  pstring "0"  align word }
        # 28
        { long 0  rect 257, 206, 275, 464  byte 0  byte 0 }
        # 29
        { long 0  rect 34, 8, 352, 472  byte 7  byte 2  word 21151 }
    }
}

resource 'DLOG' 21200 "Outer Glow" {
    rect 0, 0, 400, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21200
    pstring "Outer Glow"
    align word
    word 0
}

resource 'dlgx' 21200 {
    word 0
    long 0x0F
}

resource 'DITL' 21200 "Outer Glow" {
    array word - 1 {
        # 1
        { long 0  rect 372, 392, 392, 464  byte 4  pstring "OK"  align word }
        # 2
        { long 0  rect 372, 304, 392, 376  byte 4  pstring "Cancel"  align word }
        # 3
        { long 0  rect 374, 16, 390, 120  byte 5  pstring "Preview"  align word }
        # 4
        { long 0  rect 360, 8, 361, 472  byte 7  byte 2  word 21250 }
        # 5
        { long 0  rect 10, 16, 26, 240  byte 5  pstring "Outer Glow"  align word }
        # 6
        { long 0  rect 42, 16, 82, 112  byte 136  pstring "Blend mode:\r\rOpacity:"  align word }
        # 7
        { long 0  rect 40, 116, 60, 276  byte 7  byte 2  word 21201 }
        # 8
        { long 0  rect 66, 119, 82, 199  byte 7  byte 2  word 21204 }
        # 9
        { long 0  rect 65, 206, 83, 464  byte 0  byte 0 }
        # 10
        { long 0  rect 90, 16, 106, 112  byte 136  pstring "Size:"  align word }
        # 11
        { long 0  rect 90, 119, 106, 177  byte 16  pstring "0"  align word }
        # 12
        { long 0  rect 89, 206, 107, 464  byte 0  byte 0 }
        # 13
        { long 0  rect 114, 16, 130, 112  byte 136  pstring "Intensity:"  align word }
        # 14
        { long 0  rect 114, 119, 130, 177  byte 16  pstring "0"  align word }
        # 15
        { long 0  rect 113, 206, 131, 464  byte 0  byte 0 }
        # 16
        { long 0  rect 138, 16, 178, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 17
        { long 0  rect 136, 116, 156, 296  byte 7  byte 2  word 21203 }
        # 18
        { long 0  rect 162, 119, 178, 177  byte 16  pstring "0"  align word }
        # 19
        { long 0  rect 161, 206, 179, 464  byte 0  byte 0 }
        # 20
        { long 0  rect 186, 16, 202, 112  byte 136  pstring "Noise:"  align word }
        # 21
        { long 0  rect 186, 119, 202, 177  byte 16  pstring "0"  align word }
        # 22
        { long 0  rect 185, 206, 203, 464  byte 0  byte 0 }
        # 23
        { long 0  rect 34, 8, 352, 472  byte 7  byte 2  word 21251 }
    }
}

resource 'DLOG' 21300 "Inner Glow" {
    rect 0, 0, 400, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21300
    pstring "Inner Glow"
    align word
    word 0
}

resource 'dlgx' 21300 {
    word 0
    long 0x0F
}

resource 'DITL' 21300 "Inner Glow" {
    array word - 1 {
        # 1
        { long 0  rect 372, 392, 392, 464  byte 4  pstring "OK"  align word }
        # 2
        { long 0  rect 372, 304, 392, 376  byte 4  pstring "Cancel"  align word }
        # 3
        { long 0  rect 374, 16, 390, 120  byte 5  pstring "Preview"  align word }
        # 4
        { long 0  rect 360, 8, 361, 472  byte 7  byte 2  word 21350 }
        # 5
        { long 0  rect 10, 16, 26, 240  byte 5  pstring "Inner Glow"  align word }
        # 6
        { long 0  rect 42, 16, 82, 112  byte 136  pstring "Blend mode:\r\rOpacity:"  align word }
        # 7
        { long 0  rect 40, 116, 60, 276  byte 7  byte 2  word 21301 }
        # 8
        { long 0  rect 66, 119, 82, 199  byte 7  byte 2  word 21304 }
        # 9
        { long 0  rect 65, 206, 83, 464  byte 0  byte 0 }
        # 10
        { long 0  rect 90, 16, 106, 112  byte 136  pstring "Size:"  align word }
        # 11
        { long 0  rect 90, 119, 106, 177  byte 16  pstring "0"  align word }
        # 12
        { long 0  rect 89, 206, 107, 464  byte 0  byte 0 }
        # 13
        { long 0  rect 114, 16, 130, 112  byte 136  pstring "Intensity:"  align word }
        # 14
        { long 0  rect 114, 119, 130, 177  byte 16  pstring "0"  align word }
        # 15
        { long 0  rect 113, 206, 131, 464  byte 0  byte 0 }
        # 16
        { long 0  rect 138, 16, 178, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 17
        { long 0  rect 136, 116, 156, 296  byte 7  byte 2  word 21303 }
        # 18
        { long 0  rect 162, 119, 178, 177  byte 16  pstring "0"  align word }
        # 19
        { long 0  rect 161, 206, 179, 464  byte 0  byte 0 }
        # 20
        { long 0  rect 186, 16, 202, 112  byte 136  pstring "Noise:"  align word }
        # 21
        { long 0  rect 186, 119, 202, 177  byte 16  pstring "0"  align word }
        # 22
        { long 0  rect 185, 206, 203, 464  byte 0  byte 0 }
        # 23
        { long 0  rect 210, 16, 226, 112  byte 136  pstring "Source:"  align word }
        # 24
        { long 0  rect 210, 116, 226, 206  byte 6  pstring "Centre"  align word }
        # 25
        { long 0  rect 210, 216, 226, 306  byte 6  pstring "Edge"  align word }
        # 26
        { long 0  rect 34, 8, 352, 472  byte 7  byte 2  word 21351 }
    }
}

resource 'DLOG' 21400 "Bevel and Emboss" {
    rect 0, 0, 400, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21400
    pstring "Bevel and Emboss"
    align word
    word 0
}

resource 'dlgx' 21400 {
    word 0
    long 0x0F
}

resource 'DITL' 21400 "Bevel and Emboss" {
    array word - 1 {
        # 1
        { long 0  rect 372, 392, 392, 464  byte 4  pstring "OK"  align word }
        # 2
        { long 0  rect 372, 304, 392, 376  byte 4  pstring "Cancel"  align word }
        # 3
        { long 0  rect 374, 16, 390, 120  byte 5  pstring "Preview"  align word }
        # 4
        { long 0  rect 360, 8, 361, 472  byte 7  byte 2  word 21450 }
        # 5
        { long 0  rect 10, 16, 26, 240  byte 5  pstring "Bevel and Emboss"  align word }
        # 6
        { long 0  rect 42, 16, 82, 112  byte 136  pstring "Highlight:\r\rOpacity:"  align word }
        # 7
        { long 0  rect 40, 116, 60, 276  byte 7  byte 2  word 21401 }
        # 8
        { long 0  rect 66, 119, 82, 199  byte 7  byte 2  word 21405 }
        # 9
        { long 0  rect 65, 206, 83, 464  byte 0  byte 0 }
        # 10
        { long 0  rect 90, 16, 130, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 11
        { long 0  rect 88, 116, 108, 296  byte 7  byte 2  word 21403 }
        # 12
        { long 0  rect 114, 119, 130, 177  byte 16  pstring "0"  align word }
        # 13
        { long 0  rect 113, 206, 131, 464  byte 0  byte 0 }
        # 14
        { long 0  rect 282, 16, 298, 112  byte 136  pstring "Depth:"  align word }
        # 15
        { long 0  rect 138, 16, 178, 112  byte 136  pstring "Shadow:\r\rOpacity:"  align word }
        # 16
        { long 0  rect 136, 116, 156, 276  byte 7  byte 2  word 21402 }
        # 17
        { long 0  rect 162, 119, 178, 199  byte 7  byte 2  word 21406 }
        # 18
        { long 0  rect 161, 206, 179, 464  byte 0  byte 0 }
        # 19
        { long 0  rect 186, 16, 226, 112  byte 136  pstring "Colour:\r\rShade:"  align word }
        # 20
        { long 0  rect 184, 116, 204, 296  byte 7  byte 2  word 21404 }
        # 21
        { long 0  rect 210, 119, 226, 177  byte 16  pstring "0"  align word }
        # 22
        { long 0  rect 209, 206, 227, 464  byte 0  byte 0 }
        # 23
        { long 0  rect 234, 16, 250, 112  byte 136  pstring "Structure:"  align word }
        # 24
        { long 0  rect 0, 0, 0, 0  byte 136  pstring ""  align word }
        # 25
        { long 0  rect 232, 116, 252, 276  byte 7  byte 2  word 21407 }
        # 26
        { long 0  rect 258, 16, 274, 112  byte 136  pstring "Direction:"  align word }
        # 27
        { long 0  rect 258, 116, 274, 196  byte 6  pstring "Up"  align word }
        # 28
        { long 0  rect 258, 206, 274, 286  byte 6  pstring "Down"  align word }
        # 29
        { long 0  rect 282, 119, 298, 177  byte 16  pstring "100"  align word }
        # 30
        { long 0  rect 281, 206, 299, 464  byte 0  byte 0 }
        # 31
        { long 0  rect 306, 16, 322, 112  byte 136  pstring "Angle:"  align word }
        # 32
        { long 0  rect 304, 206, 344, 246  byte 0  byte 0 }
        # 33
        { long 0  rect 306, 119, 322, 177  byte 16  pstring "120"  align word }
        # 34
        { long 0  rect 330, 16, 346, 112  byte 136  pstring "Size:"  align word }
        # 35
        { long 0  rect 330, 119, 346, 177  byte 16  pstring "0"  align word }
        # 36
        { long 0  rect 329, 254, 347, 464  byte 0  byte 0 }
        # 37
        { long 0  rect 34, 8, 352, 472  byte 7  byte 2  word 21451 }
    }
}

resource 'CNTL' 21050 "Lower edge" {
    rect 360, 8, 361, 472
    word 0  byte 1 byte 0  word 0  word 0  word 17000  long 0
    pstring ""
}

resource 'CNTL' 21001 "Blend mode" {
    rect 40, 116, 60, 276
    word 1  byte 1 byte 0  word 0  word 21001  word 400  long 0
    pstring ""
}

resource 'CNTL' 21004 "Opacity" {
    rect 66, 119, 82, 199
    word 0  byte 1 byte 0  word 0  word 21004  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21003 "Colour" {
    rect 136, 116, 156, 296
    word 1  byte 1 byte 0  word 0  word 21003  word 400  long 0
    pstring ""
}

resource 'CNTL' 21051 "Panel" {
    rect 34, 8, 352, 472
    word 0  byte 1 byte 0  word 0  word 0  word 16000  long 0
    pstring ""
}

resource 'CNTL' 21150 "Lower edge" {
    rect 360, 8, 361, 472
    word 0  byte 1 byte 0  word 0  word 0  word 17000  long 0
    pstring ""
}

resource 'CNTL' 21101 "Blend mode" {
    rect 40, 116, 60, 276
    word 1  byte 1 byte 0  word 0  word 21101  word 400  long 0
    pstring ""
}

resource 'CNTL' 21104 "Opacity" {
    rect 66, 119, 82, 199
    word 0  byte 1 byte 0  word 0  word 21104  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21103 "Colour" {
    rect 136, 116, 156, 296
    word 1  byte 1 byte 0  word 0  word 21103  word 400  long 0
    pstring ""
}

resource 'CNTL' 21151 "Panel" {
    rect 34, 8, 352, 472
    word 0  byte 1 byte 0  word 0  word 0  word 16000  long 0
    pstring ""
}

resource 'CNTL' 21250 "Lower edge" {
    rect 360, 8, 361, 472
    word 0  byte 1 byte 0  word 0  word 0  word 17000  long 0
    pstring ""
}

resource 'CNTL' 21201 "Blend mode" {
    rect 40, 116, 60, 276
    word 1  byte 1 byte 0  word 0  word 21201  word 400  long 0
    pstring ""
}

resource 'CNTL' 21204 "Opacity" {
    rect 66, 119, 82, 199
    word 0  byte 1 byte 0  word 0  word 21204  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21203 "Colour" {
    rect 136, 116, 156, 296
    word 1  byte 1 byte 0  word 0  word 21203  word 400  long 0
    pstring ""
}

resource 'CNTL' 21251 "Panel" {
    rect 34, 8, 352, 472
    word 0  byte 1 byte 0  word 0  word 0  word 16000  long 0
    pstring ""
}

resource 'CNTL' 21350 "Lower edge" {
    rect 360, 8, 361, 472
    word 0  byte 1 byte 0  word 0  word 0  word 17000  long 0
    pstring ""
}

resource 'CNTL' 21301 "Blend mode" {
    rect 40, 116, 60, 276
    word 1  byte 1 byte 0  word 0  word 21301  word 400  long 0
    pstring ""
}

resource 'CNTL' 21304 "Opacity" {
    rect 66, 119, 82, 199
    word 0  byte 1 byte 0  word 0  word 21304  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21303 "Colour" {
    rect 136, 116, 156, 296
    word 1  byte 1 byte 0  word 0  word 21303  word 400  long 0
    pstring ""
}

resource 'CNTL' 21351 "Panel" {
    rect 34, 8, 352, 472
    word 0  byte 1 byte 0  word 0  word 0  word 16000  long 0
    pstring ""
}

resource 'CNTL' 21450 "Lower edge" {
    rect 360, 8, 361, 472
    word 0  byte 1 byte 0  word 0  word 0  word 17000  long 0
    pstring ""
}

resource 'CNTL' 21401 "Highlight mode" {
    rect 40, 116, 60, 276
    word 1  byte 1 byte 0  word 0  word 21401  word 400  long 0
    pstring ""
}

resource 'CNTL' 21405 "Opacity" {
    rect 66, 119, 82, 199
    word 0  byte 1 byte 0  word 0  word 21405  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21403 "Highlight colour" {
    rect 88, 116, 108, 296
    word 1  byte 1 byte 0  word 0  word 21403  word 400  long 0
    pstring ""
}

resource 'CNTL' 21402 "Shadow mode" {
    rect 136, 116, 156, 276
    word 1  byte 1 byte 0  word 0  word 21402  word 400  long 0
    pstring ""
}

resource 'CNTL' 21406 "Opacity" {
    rect 162, 119, 178, 199
    word 0  byte 1 byte 0  word 0  word 21406  word 17136  long 0
    pstring "100 %"
}

resource 'CNTL' 21404 "Shadow colour" {
    rect 184, 116, 204, 296
    word 1  byte 1 byte 0  word 0  word 21404  word 400  long 0
    pstring ""
}

resource 'CNTL' 21407 "Style" {
    rect 232, 116, 252, 276
    word 1  byte 1 byte 0  word 0  word 21407  word 400  long 0
    pstring ""
}

resource 'CNTL' 21451 "Panel" {
    rect 34, 8, 352, 472
    word 0  byte 1 byte 0  word 0  word 0  word 16000  long 0
    pstring ""
}

resource 'MENU' 21001 {
    word 21001  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Blend mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21004 {
    word 21004  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21003 {
    word 21003  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour"
    byte 0
}

resource 'MENU' 21101 {
    word 21101  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Blend mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21104 {
    word 21104  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21103 {
    word 21103  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour"
    byte 0
}

resource 'MENU' 21201 {
    word 21201  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Blend mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21204 {
    word 21204  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21203 {
    word 21203  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour"
    byte 0
}

resource 'MENU' 21301 {
    word 21301  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Blend mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21304 {
    word 21304  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21303 {
    word 21303  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Colour"
    byte 0
}

resource 'MENU' 21401 {
    word 21401  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Highlight mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21405 {
    word 21405  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21403 {
    word 21403  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Highlight colour"
    byte 0
}

resource 'MENU' 21402 {
    word 21402  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Shadow mode"
    pstring "Normal"  byte 0 byte 0 byte 0 byte 0
    pstring "Dissolve"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Multiply"  byte 0 byte 0 byte 0 byte 0
    pstring "Screen"  byte 0 byte 0 byte 0 byte 0
    pstring "Overlay"  byte 0 byte 0 byte 0 byte 0
    pstring "Soft Light"  byte 0 byte 0 byte 0 byte 0
    pstring "Hard Light"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Dodge"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour Burn"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Darken"  byte 0 byte 0 byte 0 byte 0
    pstring "Lighten"  byte 0 byte 0 byte 0 byte 0
    pstring "Difference"  byte 0 byte 0 byte 0 byte 0
    pstring "Exclusion"  byte 0 byte 0 byte 0 byte 0
    pstring "-"  byte 0 byte 0 byte 0 byte 0
    pstring "Hue"  byte 0 byte 0 byte 0 byte 0
    pstring "Saturation"  byte 0 byte 0 byte 0 byte 0
    pstring "Colour"  byte 0 byte 0 byte 0 byte 0
    pstring "Luminosity"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21406 {
    word 21406  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Opacity"
    pstring "0 %"  byte 0 byte 0 byte 0 byte 0
    pstring "25 %"  byte 0 byte 0 byte 0 byte 0
    pstring "50 %"  byte 0 byte 0 byte 0 byte 0
    pstring "75 %"  byte 0 byte 0 byte 0 byte 0
    pstring "100 %"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

resource 'MENU' 21404 {
    word 21404  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Shadow colour"
    byte 0
}

resource 'MENU' 21407 {
    word 21407  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Style"
    pstring "Outer Bevel"  byte 0 byte 0 byte 0 byte 0
    pstring "Inner Bevel"  byte 0 byte 0 byte 0 byte 0
    pstring "Emboss"  byte 0 byte 0 byte 0 byte 0
    pstring "Pillow Emboss"  byte 0 byte 0 byte 0 byte 0
    pstring "Stroke Emboss"  byte 0 byte 0 byte 0 byte 0
    byte 0
}

# The effect tabs' fly-out menu: 1 a new style from the settings shown, 2 the styles dialog; the styles follow from item 4.
resource 'MENU' 20600 {
    word 20600  word 0  word 0  word 0  word 0
    long 0xFFFFFFFF
    pstring "Effect styles"
    pstring "New Style…"  byte 0 byte 0 byte 0 byte 0
    pstring "Edit Styles…"  byte 0 byte 0 byte 0 byte 0
    byte 0
}
