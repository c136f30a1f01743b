#pragma once
// The ink model in one include: entities, tools, the edit record and the stroke blob codec.
#include "core/ink/ink_blob_codec.h"
#include "core/ink/ink_bounds.h"
#include "core/ink/ink_entity.h"
#include "core/ink/ink_entity_diff.h"
#include "core/ink/ink_rect.h"
#include "core/ink/ink_stroke.h"
#include "core/ink/ink_tool.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"
