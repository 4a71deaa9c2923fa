# Menus of the list action bar tests.

# The pop-up cell's menu.
resource 'MENU' 21300 {
    menu {
        id 21300
        title "Rows"
        item "New row"
        item "Duplicate row"
        item "Delete row"
    }
}
