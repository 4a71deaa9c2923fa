# Item lists of the dialog-items tests: one entry of every kind the item
# tables name, entry layouts around odd and long texts, and damaged lists
# and templates.

# The window of the every-kind dialog, 480 x 360.
resource 'DLOG' 22000 "Every kind" {
    rect 0, 0, 360, 480
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 22000
    pstring "Every kind"
    align word
    word 0
}

# The entries' rectangles are laid out in a grid of 4 columns.
resource 'DITL' 22000 {
    items {
        user       10, 10, 30, 110
        button     10, 125, 30, 225       "OK"
        checkbox   10, 240, 30, 340       "Check"
        radio      10, 355, 30, 455       "Radio"
        statictext 40, 10, 60, 110        "Static"
        edittext   43, 128, 57, 222       "12"
        icon       40, 240, 72, 272       128
        picture    40, 355, 72, 387       128
        control    80, 10, 104, 110   22001
        control    80, 125, 104, 225   22002
        control    80, 240, 104, 340   22003
        control    80, 355, 104, 455   22004
        control    114, 10, 138, 110   22005
        control    114, 125, 144, 141   22006
        control    114, 240, 138, 340   22007
        control    114, 355, 138, 455   22008
        control    148, 10, 172, 110   22009
        control    148, 125, 172, 225   22010
        control    148, 240, 172, 340   22011
        control    148, 355, 172, 455   22012
        control    182, 10, 206, 110   22013
        control    182, 125, 206, 225   22014
        control    182, 240, 206, 340   22015
        control    182, 355, 206, 455   22016
        control    216, 10, 240, 110   22017
        control    216, 125, 240, 225   22018
        control    216, 240, 240, 340   22019
        control    216, 355, 240, 455   22020
        control    250, 10, 274, 110   22021
        control    250, 125, 274, 225   22022
        control    250, 240, 274, 340   22023
        control    250, 355, 274, 455   22024
        control    284, 10, 308, 110   22025
        control    284, 125, 308, 225   22026
        control    284, 240, 308, 340   22027
        control    284, 355, 308, 455   22028
        control    318, 10, 342, 110   22029
    }
}

resource 'CNTL' 22001 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 370
        title "Radio 370"
    }
}

resource 'CNTL' 22002 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 378
        title "Radio 378"
    }
}

resource 'CNTL' 22003 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 369
        title "Check 369"
    }
}

resource 'CNTL' 22004 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 9
        title "Check 9"
    }
}

resource 'CNTL' 22005 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 8
        title "Push 8"
    }
}

resource 'CNTL' 22006 {
    control {
        bounds 0, 0, 20, 100
        value 5
        visible
        max 20
        min 0
        proc 16
        title ""
    }
}

resource 'CNTL' 22007 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 400
        title "Mode:"
    }
}

resource 'CNTL' 22008 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 1008
        title ""
    }
}

resource 'CNTL' 22009 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 10012
        title ""
    }
}

resource 'CNTL' 22010 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 10010
        title ""
    }
}

resource 'CNTL' 22011 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 10011
        title ""
    }
}

resource 'CNTL' 22012 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16002
        title "Group"
    }
}

resource 'CNTL' 22013 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16319
        title ""
    }
}

resource 'CNTL' 22014 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 22100
        min 0
        proc 16321
        title ""
    }
}

resource 'CNTL' 22015 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16336
        title ""
    }
}

resource 'CNTL' 22016 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 16480
        title ""
    }
}

resource 'CNTL' 22017 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 16481
        title ""
    }
}

resource 'CNTL' 22018 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16640
        title ""
    }
}

resource 'CNTL' 22019 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 17001
        title ""
    }
}

resource 'CNTL' 22020 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22200
        proc 17136
        title "50%"
    }
}

resource 'CNTL' 22021 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 22100
        proc 404
        title ""
    }
}

resource 'CNTL' 22022 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 0
        title ""
    }
}

resource 'CNTL' 22023 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 2
        title "Radio 2"
    }
}

resource 'CNTL' 22024 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 10
        title "Radio 10"
    }
}

resource 'CNTL' 22025 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 377
        title "Check 377"
    }
}

resource 'CNTL' 22026 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 376
        title "Push 376"
    }
}

resource 'CNTL' 22027 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16320
        title ""
    }
}

resource 'CNTL' 22028 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 17000
        title ""
    }
}

resource 'CNTL' 22029 {
    control {
        bounds 0, 0, 20, 100
        value 0
        visible
        max 0
        min 0
        proc 16000
        title "Plain"
    }
}

resource 'MENU' 22100 {
    menu {
        id 22100
        title "Colours"
        item "Red"
        item "Green"
        item "Blue"
    }
}

resource 'MENU' 22200 {
    menu {
        id 22200
        title "Scale"
        item "25%"
        item "50%"
        item "100%"
    }
}

resource 'DLOG' 22100 "List 22100" {
    rect 0, 0, 200, 420
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 22100
    pstring "List 22100"
    align word
    word 0
}

resource 'DLOG' 22200 "List 22200" {
    rect 0, 0, 200, 420
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 22200
    pstring "List 22200"
    align word
    word 0
}

resource 'DLOG' 22300 "List 22300" {
    rect 0, 0, 200, 420
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 22300
    pstring "List 22300"
    align word
    word 0
}

resource 'DLOG' 22400 "List 22400" {
    rect 0, 0, 200, 420
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 22400
    pstring "List 22400"
    align word
    word 0
}

# A user item, a control whose procID makes nothing, a static text.
resource 'DITL' 22100 {
    items {
        user       10, 10, 30, 110
        control    40, 10, 60, 110   22022
        statictext 70, 10, 90, 110   "Third"
    }
}

# A static text of 250 characters, a button after it, a static text of 5
# characters with the disabled bit (type 136), and a button after that.
resource 'DITL' 22200 {
    items {
        statictext 10, 10, 30, 400   "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL"
        button     40, 10, 60, 110   "After"
        statictext 70, 10, 90, 110   "abcde"  disabled
        button     100, 10, 120, 110 "Next"
    }
}

# A pop-up that would fill its menu from resources, then the toolkit's own
# titled pop-up variant.
resource 'DITL' 22300 {
    items {
        control    10, 10, 30, 200   22021
        control    40, 10, 60, 200   22009
    }
}

# Damaged: three entries counted; the second claims 200 bytes of text and
# holds 2, so the list ends after the first.
resource 'DITL' 22400 {
    word 2
    long 0  rect 10, 10, 30, 100  byte 4  pstring "OK"  align word
    long 0  rect 40, 10, 60, 100  byte 8  byte 200  byte 65  byte 66
}

# A control entry whose template is too short, between two buttons.
resource 'DITL' 22500 {
    items {
        button     10, 10, 30, 100   "One"
        control    40, 10, 60, 100   22030
        button     70, 10, 90, 100   "Three"
    }
}

resource 'CNTL' 22030 {
    rect 0, 0, 20, 100
    word 0
}

# A window template too short for its bounds.
resource 'DLOG' 22500 {
    word 0  word 0
}
