# The fly-out menu of the tabbed-boss tests' tabs.
resource 'MENU' 20330 {
    menu {
        id 20330
        title "Tab"
        item "First"
        item "Second"
    }
}
