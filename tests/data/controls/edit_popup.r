# Dialogs and menus of the edit field, pop-up and tool-tip tests.

# A floating palette of 300 x 200 whose edit fields the tests type into.
resource 'DLOG' 21000 "Fields" {
    rect 0, 0, 200, 300
    word 5
    byte 0  byte 0
    byte 0  byte 0
    long 0
    word 21000
    pstring "Fields"
    align word
    word 0
}

resource 'DITL' 21000 {
    items {
        edittext   20, 20, 36, 120     "first"
        edittext   50, 20, 66, 120     "second"
        button     160, 200, 180, 280  "OK"
    }
}

# Three plain items.
resource 'MENU' 21100 {
    menu {
        id 21100
        title "Three"
        item "Red"
        item "Green"
        item "Blue"
    }
}

# Preset scales of an editable list; the last one has leading spaces.
resource 'MENU' 21200 {
    menu {
        id 21200
        title "Scale"
        item "25%"
        item "50%"
        item "100%"
        item "  200%"
    }
}

# A menu with a submenu item (command character 0x1B) that is marked.
resource 'MENU' 21300 {
    menu {
        id 21300
        title "Sub"
        item "Plain"
        item "Parent" key 0x1B mark 0x12
    }
}

# A menu without items.
resource 'MENU' 21400 {
    menu {
        id 21400
        title "Empty"
    }
}
