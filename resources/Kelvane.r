# The module's own resources: its string lists and its version.
#
# String lists are read by index from 0 (entry 0 is the first string).
# Language copies live in resources of the id 100n + L, where L is the host's
# language number (see Kelvane_de.r); a list without a copy for the language
# in use is read from its base id 100n.
#
# Entries that no part of the module reads are left empty, so that every
# entry keeps its index.

resource 'STR#' 20000 "Module texts" purgeable {
    strings {
        "Kelvane"                                           #  0 module name
        "Show "                                             #  1 menu prefix of a hidden palette
        "Hide "                                             #  2 menu prefix of a shown palette
        ""                                                  #  3
        "Choose the folder for saved images:"               #  4 image location prompt
        ""                                                  #  5
        "TIFF"                                              #  6 file format
        "Layered TIFF"                                      #  7 file format
        "Scitex CT"                                         #  8 file format
        "" "" "" "" "" "" "" ""                             #  9 to 16
        "Choose the application that opens saved images:"   # 17 image creator prompt
        "Effects Image"                                     # 18 base name of a saved image
        "sRGB"                                              # 19 profile name looked for when there is no default
        "Joining the group…"                                # 20 progress
        "Splitting the group…"                              # 21 progress
        "Mixed"                                             # 22 blend mode of several layers
        "Saving the image…"                                 # 23 progress
        "Placing the image…"                                # 24 progress
        "Rebuilding the image…"                             # 25 progress
        "Adding layers…"                                    # 26 progress
        "Adding a layer…"                                   # 27 progress
        "Layer "                                            # 28 default layer name, a number follows
        "Group "                                            # 29 default group layer name, a number follows
        "Adding the group…"                                 # 30 progress
        ""                                                  # 31
        "Remove the selected layers"                        # 32 tool tip
        "Add the selected items as layers"                  # 33 tool tip
        "Apply an effect style"                             # 34 tool tip
        "Preview scale"                                     # 35 tool tip
        "Save the image and place it in the layout"         # 36 tool tip
        "JPEG, low quality"                                 # 37 file format
        "JPEG, medium quality"                              # 38 file format
        "JPEG, high quality"                                # 39 file format
    }
}

resource 'STR#' 20100 "Error messages" purgeable {
    strings {
        "" "" "" "" "" ""                                   #  0 to 5
        "Kelvane needs system version 7.0 or later."        #  6
        ""                                                  #  7
        ""                                                  #  8
        "A style of that name exists already. Please choose another name."      #  9
        "The file cannot be written. It may be locked, or its disk may be full or locked."  # 10
    }
}

resource 'STR#' 20200 "Palette tab titles" purgeable {
    strings {
        "Layers"                #  0 layer list tab
        "Preview"               #  1 preview tab
        "Outer Shadow"          #  2 effect tabs
        "Inner Shadow"          #  3
        "Outer Glow"            #  4
        "Inner Glow"            #  5
        "Bevel and Emboss"      #  6
        "Layer Name"            #  7 name dialog
        "Effect Styles"         #  8 effect styles dialog
        "Kelvane Preferences"   #  9 preferences dialog
        "Effects"               # 10 effects dialog
        "New Style"             # 11 style name dialog from the effects dialog
        "Rename Style"          # 12 style name dialog from the styles dialog
    }
}

resource 'STR#' 26000 "Style names" purgeable {
    strings {
        "Default"                                   #  0 default style
        "No Style"                                  #  1 no-style entry
        "Untitled"                                  #  2 untitled style
        ""                                          #  3 last used style (none yet)
        ""                                          #  4
        ""                                          #  5
        "Export the effect styles as:"              #  6 export prompt
        "Choose an effect styles file to import:"   #  7 import prompt
        "Kelvane Styles"                            #  8 default export file name
        "kst"                                       #  9 style file extension
        "Kelvane effect styles"                     # 10 style file description
        ""                                          # 11 all files: no extension
        "All files"                                 # 12 all files description
    }
}

resource 'vers' 1 {
    byte 1              # major revision
    byte 0x00           # minor and bug-fix revision, one nibble each
    byte 0x80           # release stage: final
    byte 0              # non-release revision
    word 0              # region code
    pstring "1.0"
    pstring "1.0, layer effects for page items"
}

# The progress dialog: a movable modal window of 340 x 86 with the task's
# text (item 2, drawn by the module), the thermometer's place (item 3) and
# a Cancel button (item 1).
resource 'DLOG' 25000 "Progress" {
    rect 0, 0, 86, 340
    word 5              # movable modal
    byte 0  byte 0      # invisible until it is set up
    byte 0  byte 0      # no close box
    long 0
    word 25000          # item list
    pstring ""
    align word
    word 0
}

resource 'DITL' 25000 "Progress" {
    word 2              # three items
    long 0  rect 56, 258, 76, 328  byte 4    pstring "Cancel"  align word
    long 0  rect 10, 12, 28, 328   byte 128  pstring ""        align word
    long 0  rect 34, 12, 48, 328   byte 128  pstring ""        align word
}

# The thermometer of the progress dialog: a progress bar, placed and sized
# over item 3 when the dialog opens.
resource 'CNTL' 30100 "Thermometer" {
    rect 0, 0, 14, 316
    word 0              # value
    byte 1  byte 0      # visible
    word 100            # maximum
    word 0              # minimum
    word 80             # progress bar
    long 0
    pstring ""
}
