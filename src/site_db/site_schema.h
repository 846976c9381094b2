// The archive's tables and views, by schema version: what creates version 1, and the steps up.
#pragma once

namespace morvane::site_db {

// The schema's version table, made with version 1 in an empty database.
extern const char* const kSchemaVersionTable;
// Creates the whole schema of version 1 in an empty database.
extern const char* const kSchemaVersion1;
// From version 1 to 2: colliding and set-apart ticks, bench ids mended, the readers' role.
extern const char* const kSchemaUpgradeTo2;
// What the readers' role (`morvane_lecteur`) may read, granted by the tables' owner once the
// role exists (made here when the owner may create roles). Runs as often as wanted.
extern const char* const kReaderGrants;
// Per session: the staging tables that a batch is copied into before it is merged.
extern const char* const kSessionTables;

}  // namespace morvane::site_db
