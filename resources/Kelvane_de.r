# German copies of the module's string lists, for the host's language 3:
# resource 100n + 3 stands in for resource 100n.  The entries keep the
# indexes of the base lists in Kelvane.r.

resource 'STR#' 20000 + 3 "Module texts (German)" purgeable {
    strings {
        "Kelvane"
        "Zeige "
        "Verberge "
        ""
        "Ordner für gesicherte Bilder wählen:"
        ""
        "TIFF"
        "TIFF mit Ebenen"
        "Scitex CT"
        "" "" "" "" "" "" "" ""
        "Programm wählen, das gesicherte Bilder öffnet:"
        "Effektbild"
        "sRGB"
        "Gruppe wird zusammengefügt…"
        "Gruppe wird aufgeteilt…"
        "Gemischt"
        "Bild wird gesichert…"
        "Bild wird platziert…"
        "Bild wird neu aufgebaut…"
        "Ebenen werden hinzugefügt…"
        "Ebene wird hinzugefügt…"
        "Ebene "
        "Gruppe "
        "Gruppe wird hinzugefügt…"
        ""
        "Ausgewählte Ebenen entfernen"
        "Ausgewählte Objekte als Ebenen hinzufügen"
        "Effektstil anwenden"
        "Vorschaugröße"
        "Bild sichern und im Layout platzieren"
        "JPEG, niedrige Qualität"
        "JPEG, mittlere Qualität"
        "JPEG, hohe Qualität"
    }
}

resource 'STR#' 20100 + 3 "Error messages (German)" purgeable {
    strings {
        "" "" "" "" "" ""
        "Kelvane benötigt die Systemversion 7.0 oder neuer."
        ""
        ""
        "Ein Stil mit diesem Namen existiert bereits. Bitte wählen Sie einen anderen Namen."
        "Die Datei kann nicht geschrieben werden. Sie ist vielleicht geschützt, oder ihr Volume ist voll oder geschützt."
    }
}

resource 'STR#' 20200 + 3 "Palette tab titles (German)" purgeable {
    strings {
        "Ebenen"
        "Vorschau"
        "Außenschatten"
        "Innenschatten"
        "Außenschein"
        "Innenschein"
        "Kante und Relief"
        "Ebenenname"
        "Effektstile"
        "Kelvane Voreinstellungen"
        "Effekte"
        "Neuer Stil"
        "Stil umbenennen"
    }
}

resource 'STR#' 26000 + 3 "Style names (German)" purgeable {
    strings {
        "Standard"
        "Kein Stil"
        "Ohne Titel"
        ""
        ""
        ""
        "Effektstile exportieren als:"
        "Datei mit Effektstilen zum Importieren wählen:"
        "Kelvane Stile"
        "kst"
        "Kelvane Effektstile"
        ""
        "Alle Dateien"
    }
}
