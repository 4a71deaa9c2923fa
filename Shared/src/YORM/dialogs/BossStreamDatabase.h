// The database that holds the boss streams: the session's preference
// database, unless another one was named (a program that keeps its
// preferences elsewhere, or a test).
#pragma once

class CDatabase;

// Names the database of the boss streams (not owned); null goes back to
// the session's preference database.  Forgets the name-to-id table.
void SetBossStreamDatabase(CDatabase* database);
// The database the boss streams go to (the named one, else the session's
// preference database); null when there is none.
CDatabase* GetBossStreamDatabase();
