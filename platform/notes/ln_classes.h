// All LN classes of the note store in one include.
#pragma once

#include "platform/notes/ln_acl.h"
#include "platform/notes/ln_base.h"
#include "platform/notes/ln_database.h"
#include "platform/notes/ln_formula.h"
#include "platform/notes/ln_item.h"
#include "platform/notes/ln_note.h"
#include "platform/notes/ln_rich_text.h"
#include "platform/notes/ln_session.h"
#include "platform/notes/ods_records.h"
