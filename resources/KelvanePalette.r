# The floating palette's two tabs: the layer list (dialog 20000) and the
# composite preview (dialog 20100), their menus, icons and cursors.
#
# Item numbers and kinds are the ones the tabs' code reads; the tabs put
# their own objects in place of the user items.

# ---------------------------------------------------------------------------
# Layer list (20000): blend-mode pop-up 1, opacity label 2, opacity field
# with its menu of values 3, the list's place 4.  The label ends clear of
# the frame the field draws 3 pixels around itself.

resource 'DLOG' 20000 "Layers" {
    dialog {
        bounds 0, 0, 260, 240
        proc 1996
        items 20000
        title "Layers"
    }
}

resource 'dlgx' 20000 {
    dialogflags { version 0  themebackground controlhierarchy themecontrols }
}

resource 'DITL' 20000 "Layers" {
    items {
        control    4, 4, 24, 120      22060
        statictext 7, 124, 23, 166    "Opacity:"
        control    6, 172, 22, 230    22070
        user       30, 0, 260, 240
    }
}

resource 'CNTL' 22060 "Blend mode" {
    control { bounds 4, 4, 24, 120  value 1  visible  max 0  min 22060  proc 400  refcon 0  title "" }
}

resource 'CNTL' 22070 "Opacity" {
    control { bounds 6, 172, 22, 230  value 0  visible  max 0  min 22070  proc 17136  refcon 0  title "1" }
}

# Blend modes of the layer list, in the order of the effect tabs' pop-ups;
# the separators stand where the mode table has its gaps.
resource 'MENU' 22060 {
    menu {
        id 22060
        title "Blend mode"
        item "Normal"
        item "Dissolve"
        separator
        item "Multiply"
        item "Color Burn"
        item "Linear Burn"
        item "Darken"
        item "Lighten"
        separator
        item "Screen"
        item "Color Dodge"
        separator
        item "Overlay"
        item "Soft Light"
        item "Hard Light"
        item "Difference"
        separator
        item "Hue"
        item "Saturation"
        item "Color"
        item "Luminosity"
    }
}

resource 'MENU' 22070 {
    menu {
        id 22070
        title "Opacity"
        item "0"
        item "0.25"
        item "0.5"
        item "0.75"
        item "1"
    }
}

# ---------------------------------------------------------------------------
# Preview (20100): the preview 1, the zoom field's place 2, add-layer and
# place buttons 3 and 4, vertical and horizontal scroll bars 5 and 6, the
# grow box 7.

resource 'DLOG' 20100 "Preview" {
    dialog {
        bounds 0, 0, 260, 240
        proc 1996
        items 20100
        title "Preview"
    }
}

resource 'dlgx' 20100 {
    dialogflags { version 0  themebackground controlhierarchy themecontrols }
}

resource 'DITL' 20100 "Preview" {
    items {
        user       0, 0, 245, 225
        user       245, 0, 261, 60
        user       244, 60, 260, 79
        user       244, 78, 260, 97
        control    0, 225, 245, 241     20105
        control    245, 97, 261, 225    20106
        control    245, 225, 261, 241   20107
    }
}

resource 'CNTL' 20105 "Vertical" {
    control { bounds 0, 225, 245, 241  value 0  visible  max 0  min 0  proc 16  refcon 0  title "" }
}

resource 'CNTL' 20106 "Horizontal" {
    control { bounds 245, 97, 261, 225  value 0  visible  max 0  min 0  proc 16  refcon 0  title "" }
}

resource 'CNTL' 20107 "Grow box" {
    control { bounds 245, 225, 261, 241  value 0  visible  max 0  min 0  proc 16640  refcon 0  title "" }
}

# ---------------------------------------------------------------------------
# Menus of the tabs.

# The preview tab's fly-out.
resource 'MENU' 22000 {
    menu {
        id 22000
        title "Preview"
        item "Add the Current Item"
        separator
        item "Save and Place the Image"
        separator
        item "Update Now"
        item "Update Automatically"
        separator
        item "Preferences…"
    }
}

# The layer list's fly-out.
resource 'MENU' 22100 {
    menu {
        id 22100
        title "Layers"
        item "Add the Current Item"
        item "Add the Group as One Layer"
        item "Remove Layers"
        separator
        item "Edit Effects…"
        item "Layer Name…"
        separator
        item "No Thumbnails"
        item "Small Thumbnails"
        item "Large Thumbnails"
        separator
        item "Save and Place the Image"
        item "Preferences…"
    }
}

# Preview scales in the zoom field's percent unit (100%: the image's size
# on a 72 dpi screen), so that an item reads as the scale it names; the
# first item fits the image to the window.
resource 'MENU' 22200 {
    menu {
        id 22200
        title "Scale"
        item "Fit"
        item "25%"
        item "50%"
        item "100%"
        item "200%"
        item "400%"
        item "800%"
        item "1600%"
    }
}

# The contextual menu of a layer row.
resource 'MENU' 22300 {
    menu {
        id 22300
        title "Layer"
        item "Cut Effects"
        item "Copy Effects"
        item "Paste Effects"
        item "Clear Effects"
        separator
        item "Split the Group"
        item "Join the Group"
        separator
        item "Select All Layers"
        item "Go to the Item"
    }
}

# The styles cell of the list's action bar; the styles follow item 1.
resource 'MENU' 20700 {
    menu {
        id 20700
        title "Styles"
        item "Edit Effects…"
    }
}

# ---------------------------------------------------------------------------
# Icons and cursors.

resource 'cicn' 20000 "Effects" { coloricon "palette/effects.png" }
resource 'cicn' 20100 "Eye" { coloricon "palette/eye.png" }
resource 'cicn' 20200 "Object" { coloricon "palette/object.png" }
resource 'cicn' 22000 "Styles" { coloricon "palette/styles.png" }
resource 'cicn' 22100 "Add" { coloricon "palette/add.png" }
resource 'cicn' 22200 "Remove" { coloricon "palette/remove.png" }
resource 'cicn' 22300 "Save" { coloricon "palette/save.png" }
resource 'cicn' 12100 "Add item" { coloricon "palette/add.png" }
resource 'cicn' 12300 "Place" { coloricon "palette/place.png" }

resource 'CURS' 21000 "Pan" { cursor "palette/pan.png" hotspot 8, 8 }
resource 'CURS' 21100 "No zoom" { cursor "palette/zoomnone.png" hotspot 6, 6 }
resource 'CURS' 21200 "Zoom in" { cursor "palette/zoomin.png" hotspot 6, 6 }
resource 'CURS' 21300 "Zoom out" { cursor "palette/zoomout.png" hotspot 6, 6 }
