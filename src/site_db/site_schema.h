// The archive's tables and views, by schema version: what creates version 1, and the steps up.
#pragma once

namespace morvane::site_db {

// Creates the whole schema of version 1 in an empty database.
extern const char* const kSchemaVersion1;
// Per session: the staging tables that a batch is copied into before it is merged.
extern const char* const kSessionTables;

}  // namespace morvane::site_db
