# The every-control dialog of templates.r and its companions, in the
# readable forms: they compile to the same bytes as the raw fields there.
# Icons and cursors come from the PNG pictures beside this file
# (make_pictures.py).

resource 'DLOG' 128 "Every control" {
    dialog {
        bounds 60, 80, 340, 480
        proc 5                       # movable modal
        visible
        goaway
        refcon 0x12345678
        items 128
        title "Every control"
        position 0x300A              # centred on the main screen
    }
}

resource 'dlgx' 128 {
    dialogflags { version 0  themebackground controlhierarchy movablemodal themecontrols }
}

resource 'ALRT' 130 {
    alert { bounds 40, 40, 140, 340  items 130  stages 0x5555  position 0x300A }
}

resource 'DITL' 128 {
    items {
        button     240, 300, 260, 380  "OK"
        button     240, 200, 260, 280  "Cancel"
        checkbox   20, 20, 38, 200     "Check box"
        radio      44, 20, 62, 200     "Radio"
        statictext 70, 20, 86, 200     "Static text"  disabled
        edittext   94, 20, 110, 200    "Edit"
        control    120, 20, 136, 200   128
        icon       20, 240, 52, 272    128
        user       150, 20, 170, 200
        help       0, 0, 0, 0          2 128
    }
}

resource 'DITL' 130 {
    items {
        button     70, 210, 90, 290    "OK"
        statictext 10, 60, 60, 290     "^0"
    }
}

resource 'CNTL' 128 {
    control {
        bounds 120, 20, 136, 200
        value 1
        visible
        max 0
        min 128                      # the pop-up's menu
        proc 400                     # pop-up button
        title "Mode:"
    }
}

resource 'MENU' 128 {
    menu {
        id 128
        title "Mode"
        item "Normal"
        item "Multiply" key 'M' mark 0x12
        separator
        item "Screen" style bold
    }
}

resource 'ICON' 128 {
    icon "frame-icon.png"
}

resource 'CURS' 128 {
    cursor "frame-cursor.png" hotspot 8, 8
}

resource 'cicn' 200 {
    coloricon "colour-icon.png"
}

resource 'crsr' 200 {
    colorcursor "colour-cursor.png" hotspot 1, 2
}
