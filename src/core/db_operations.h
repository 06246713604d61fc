#pragma once

// The data access layer: plain functions taking the connection first.
#include "db_operations/allowed_fields.h"
#include "db_operations/annotations.h"
#include "db_operations/clients.h"
#include "db_operations/closeout_attachments.h"
#include "db_operations/documents.h"
#include "db_operations/drawings.h"
#include "db_operations/nodes.h"
#include "db_operations/participants.h"
#include "db_operations/project.h"
#include "db_operations/project_page.h"
#include "db_operations/recent_files.h"
#include "db_operations/review.h"
#include "db_operations/risk_ranking.h"
#include "db_operations/sessions.h"
#include "db_operations/settings.h"
#include "db_operations/user_dictionary.h"
