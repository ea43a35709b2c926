/*
 * The camera module contract: what camset and camctl pass to a camera module
 * and what they rely on coming back. A module is a shared library named
 * "Type0001.md3" (or "Type0007.md3" for the D4; case is not significant),
 * placed in the tools' working folder, exporting one C
 * function, MAIDEntryPoint (below). Everything a module needs to know to be
 * driven by the tools is in this file; nothing else of the tools is part of
 * the contract.
 *
 * Layout rules. Every record is a plain C struct with the fields in the
 * order given, natural alignment, no packing pragmas; the static assertions
 * at the end pin the sizes on LP64 (x86-64 and AArch64 Linux), the only
 * platforms the tools are built for. Integers are fixed-width; references
 * the host hands over are opaque pointers the module gives back unchanged.
 *
 * Threading. The host is single-threaded. A module calls the host's
 * callbacks only from within a call into MAIDEntryPoint (typically while
 * the host is issuing asynchronous steps, command 0, while it waits for a
 * completion). A module must not call the host from another thread.
 *
 * Memory. Whoever allocates frees. Buffers the host passes (capability
 * arrays, enumeration and array element data, strings) are the host's and
 * are only valid during the call; data the module passes to a callback is
 * the module's and is only valid during that callback.
 */
#ifndef ORVEXA_CAMTOOLS_MODULE_ABI_H
#define ORVEXA_CAMTOOLS_MODULE_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Object records --------------------------------------------------- */

/* Object types, filled in by the module when an object is opened. */
enum {
  CAM_OBJ_MODULE = 1, /* the module itself, opened with no parent, ID 0 */
  CAM_OBJ_SOURCE = 2, /* a connected camera */
  CAM_OBJ_ITEM = 3,   /* a picture held by the camera */
  CAM_OBJ_DATA = 4    /* the image, thumbnail or preview of an item */
};

/* One per opened object; the host owns it for the object's whole life and
 * passes it as the first argument of every command on that object. Before
 * an open the host sets `client_ref`; the module sets the other three.
 * The module object is opened first, with a NULL `object` and `param` 0;
 * sources are then opened with the module object as the parent and their
 * ID (from CAM_CAP_CHILDREN, below) as `param`. */
typedef struct cam_object {
  uint32_t type;      /* CAM_OBJ_* */
  uint32_t id;        /* the object's ID (a source ID, an item ID, a data kind) */
  void* client_ref;   /* the host's reference; never interpreted by the module */
  void* module_ref;   /* the module's own reference; never interpreted by the host */
} cam_object;

/* ---- Entry point ------------------------------------------------------ */

/* Completion of a command issued with a completion function: called exactly
 * once, with the arguments of the command and its final result, either
 * before MAIDEntryPoint returns or from a later asynchronous step.
 * The tools pass one with every command except CAM_CMD_OPEN, CAM_CMD_CLOSE
 * and CAM_CMD_ASYNC, and wait for it even when the call has returned
 * CAM_OK: until it comes they keep issuing CAM_CMD_ASYNC on the same object,
 * with no time limit of their own. A module that returns without calling
 * it (or without calling it later) leaves the tool waiting for ever. A
 * second call is ignored. */
typedef void (*cam_completion_fn)(cam_object* object, uint32_t command, uint32_t param,
                                  uint32_t data_type, intptr_t data, void* ref, int32_t result);

/* The one export, looked up by the name "MAIDEntryPoint".
 *   object      the object the command is for (for CAM_CMD_OPEN: the parent)
 *   command     CAM_CMD_*
 *   param       a child ID (open, close), a capability ID, or a count
 *   data_type   CAM_DT_*: how to read `data`
 *   data        a value or an address, as `data_type` says
 *   completion  may be NULL: then the command is complete when the call returns
 *   ref         handed back to `completion`
 * Returns CAM_OK on success; CAM_PENDING ("in progress") also counts as
 * success for CAM_CMD_ASYNC and CAM_CMD_START; negative values are errors. */
typedef int32_t (*cam_entry_fn)(cam_object* object, uint32_t command, uint32_t param,
                                uint32_t data_type, intptr_t data, cam_completion_fn completion,
                                void* ref);
#define CAM_ENTRY_POINT_NAME "MAIDEntryPoint"
#define CAM_MODULE_FILE_NAME "Type0001.md3"
/* The D4's module: looked for when no "Type0001.md3" is there. Both names
 * are matched without regard to case. */
#define CAM_MODULE_FILE_NAME_D4 "Type0007.md3"

/* Commands (second argument). */
enum {
  CAM_CMD_ASYNC = 0,           /* give the module time; it may call callbacks now */
  CAM_CMD_OPEN = 1,            /* open child `param`; data: the child's cam_object (CAM_DT_OBJECT) */
  CAM_CMD_CLOSE = 2,           /* close the object */
  CAM_CMD_CAP_COUNT = 3,       /* data: uint32_t* (CAM_DT_UNSIGNED_PTR) receives the count */
  CAM_CMD_CAP_LIST = 4,        /* param: count; data: cam_capability[count] (CAM_DT_CAP_ARRAY) */
  CAM_CMD_START = 5,           /* start capability `param` (an action: capture, acquire, ...) */
  CAM_CMD_SET = 6,             /* set capability `param` from `data` */
  CAM_CMD_GET = 7,             /* read capability `param` into `data` */
  CAM_CMD_GET_ARRAY = 9,       /* read the element data of an enumeration or array capability */
  CAM_CMD_ABORT = 12,          /* abort what runs on the object */
  CAM_CMD_ENUM_CHILDREN = 13   /* report the existing children as CAM_EVENT_ADD_CHILD events */
};

/* Results. */
enum {
  CAM_OK = 0,
  CAM_PENDING = 1,
  CAM_ERR_FILE = -117,        /* returned by the host's data callback: file not written */
  CAM_ERR_MEMORY = -118,      /* returned by the host's data callback: no memory */
  CAM_ERR_CAPS_CHANGED = -124, /* from CAM_CMD_CAP_COUNT/LIST: the list changed, read it again */
  CAM_ERR_NOT_SUPPORTED = -127,
  CAM_ERR_FAILED = -126       /* any other failure; every negative value is one */
};

/* Data types (fourth argument): what `data` holds. */
enum {
  CAM_DT_NULL = 0,
  CAM_DT_BOOLEAN = 1,          /* value: 0 or 1 */
  CAM_DT_INTEGER = 2,          /* value: int32_t */
  CAM_DT_UNSIGNED = 3,         /* value: uint32_t */
  CAM_DT_BOOLEAN_PTR = 4,      /* uint8_t* */
  CAM_DT_INTEGER_PTR = 5,      /* int32_t* */
  CAM_DT_UNSIGNED_PTR = 6,     /* uint32_t* */
  CAM_DT_FLOAT_PTR = 7,        /* double* */
  CAM_DT_SIZE_PTR = 9,         /* cam_size* */
  CAM_DT_STRING_PTR = 11,      /* char[256], NUL-terminated */
  CAM_DT_DATETIME_PTR = 12,    /* cam_datetime* */
  CAM_DT_CALLBACK_PTR = 13,    /* cam_callback* */
  CAM_DT_RANGE_PTR = 14,       /* cam_range* */
  CAM_DT_ARRAY_PTR = 15,       /* cam_array* */
  CAM_DT_ENUM_PTR = 16,        /* cam_enum* */
  CAM_DT_OBJECT = 17,          /* cam_object* */
  CAM_DT_CAP_ARRAY = 18,       /* cam_capability* */
  CAM_DT_DATA_BLOCK_PTR = 19   /* cam_data_block* */
};

/* ---- Capabilities ----------------------------------------------------- */

/* Capability value types (cam_capability.type). */
enum {
  CAM_TYPE_BOOLEAN = 1,   /* get: CAM_DT_BOOLEAN_PTR; set: CAM_DT_BOOLEAN */
  CAM_TYPE_INTEGER = 2,   /* get: CAM_DT_INTEGER_PTR; set: CAM_DT_INTEGER */
  CAM_TYPE_UNSIGNED = 3,  /* get: CAM_DT_UNSIGNED_PTR; set: CAM_DT_UNSIGNED */
  CAM_TYPE_FLOAT = 4,     /* get and set: CAM_DT_FLOAT_PTR */
  CAM_TYPE_SIZE = 6,      /* get and set: CAM_DT_SIZE_PTR */
  CAM_TYPE_STRING = 8,    /* get and set: CAM_DT_STRING_PTR */
  CAM_TYPE_DATETIME = 9,  /* get and set: CAM_DT_DATETIME_PTR */
  CAM_TYPE_ARRAY = 11,    /* get record, then get-array: CAM_DT_ARRAY_PTR */
  CAM_TYPE_ENUM = 12,     /* get record, get-array, set: CAM_DT_ENUM_PTR */
  CAM_TYPE_RANGE = 13,    /* get and set: CAM_DT_RANGE_PTR */
  CAM_TYPE_DATA_BLOCK = 14, /* get and set: CAM_DT_DATA_BLOCK_PTR */
  CAM_TYPE_PROCESS = 15   /* an action, started with CAM_CMD_START */
};

/* Operations a capability allows (cam_capability.operations; other bits free). */
enum {
  CAM_OP_START = 0x1,
  CAM_OP_GET = 0x2,
  CAM_OP_SET = 0x4,
  CAM_OP_GET_ARRAY = 0x8
};

/* One entry of an object's capability list: 272 bytes, entries contiguous. */
typedef struct cam_capability {
  uint32_t id;
  uint32_t type;          /* CAM_TYPE_* */
  uint32_t visibility;    /* the module's own; the host ignores it */
  uint32_t operations;    /* CAM_OP_* */
  char description[256];  /* NUL-terminated; shown by the tools as "[description]" */
} cam_capability;

/* Capability IDs the host itself uses. Of the camera settings the tools'
 * menus reach a module may offer any subset; a menu entry whose capability
 * is not in the source's list ends in the tools' error prompt. The ones the
 * station relies on:
 *   0x8117 Sensitivity (camctl k): an enumeration (CAM_TYPE_ENUM, get,
 *          get-array and set) whose elements are CAM_ENUM_PACKED strings,
 *          the camera's ISO values as text. camctl counts entries from 1,
 *          as it lists them, and sets `current` to k - 1; a k of 0 or past
 *          the list sets nothing. With any other element type camctl lists
 *          the entries (unsigned ones as "Undefined String") and asks the
 *          operator instead, so nothing is set when nobody answers.
 *   0x81D8 high-ISO noise reduction (camset 4 31 N): CAM_TYPE_UNSIGNED,
 *          get and set; camset reads it, then sets N unchanged
 *          (CAM_DT_UNSIGNED): 0 off, 1 normal, 2 high, 3 low. 0x816D is a
 *          different setting, not the one camset 4 31 sets.
 *   17     CAM_CAP_CAPTURE (camset 8 0): CAM_TYPE_PROCESS with CAM_OP_START,
 *          on the source; started with CAM_DT_NULL and a completion (see
 *          cam_completion_fn).
 * The editors camset uses follow each capability's listed type. */
enum {
  /* The callbacks (2 to 5) have no CAM_TYPE_* value: the host does not read
   * their `type`, and sets one only when it is listed with CAM_OP_SET. */
  CAM_CAP_PROGRESS_PROC = 2,    /* cam_progress_fn */
  CAM_CAP_EVENT_PROC = 3,       /* cam_event_fn */
  CAM_CAP_DATA_PROC = 4,        /* cam_data_fn; its reference is a delivery buffer */
  CAM_CAP_USER_PROC = 5,        /* cam_user_fn (module object only) */
  /* Enumeration (CAM_ENUM_UNSIGNED, 4 bytes each) of the child IDs (sources,
   * items). The module object must offer it with get and get-array: it is
   * how the tools find the cameras when they start (they do not issue
   * CAM_CMD_ENUM_CHILDREN for that); without it no source can be opened. */
  CAM_CAP_CHILDREN = 7,
  CAM_CAP_DATA_TYPES = 12,      /* unsigned: CAM_DATA_* bits an item offers */
  CAM_CAP_CAPTURE = 17,         /* start on a source: take a picture */
  CAM_CAP_ACQUIRE = 20,         /* start on a data object: deliver its data */
  CAM_CAP_MODULE_MODE = 0x8101  /* unsigned; the host sets 1 when it is listed with CAM_OP_SET */
};

/* Callbacks are set as capabilities with CAM_DT_CALLBACK_PTR (and cleared
 * with CAM_DT_NULL). `ref` is the host's reference to hand back: the object's
 * client_ref for event, progress and user callbacks, a delivery buffer for
 * the data callback. */
typedef void (*cam_generic_fn)(void);
typedef struct cam_callback {
  cam_generic_fn function;  /* cast from one of the types below */
  void* ref;
} cam_callback;

/* Events (cam_event_fn's `event`), and what `data` is. */
enum {
  CAM_EVENT_ADD_CHILD = 0,        /* a child's ID: the host opens it */
  CAM_EVENT_REMOVE_CHILD = 1,     /* a child's ID: the host closes it */
  CAM_EVENT_WARMING_UP = 2,
  CAM_EVENT_WARMED_UP = 3,
  CAM_EVENT_CAPS_CHANGED = 4,     /* the host reads the capability list again */
  CAM_EVENT_ORPHANED_CHILDREN = 5,
  CAM_EVENT_CAP_VALUE_CHANGED = 6, /* the capability's ID */
  CAM_EVENT_ADD_PREVIEW = 0x107   /* the preview's ID */
};
typedef void (*cam_event_fn)(void* ref, uint32_t event, uintptr_t data);

/* Progress of `command` on capability `param`: done of total, total 0 when
 * not known (then done 1 means "still busy", done 0 "finished"). */
typedef void (*cam_progress_fn)(uint32_t command, uint32_t param, void* ref, uint32_t done,
                                uint32_t total);

/* A question to the operator. */
enum { CAM_REQ_OK = 0, CAM_REQ_OK_CANCEL = 1, CAM_REQ_YES_NO = 2, CAM_REQ_YES_NO_CANCEL = 3 };
enum { CAM_ANS_NONE = 0, CAM_ANS_OK = 1, CAM_ANS_CANCEL = 2, CAM_ANS_YES = 3, CAM_ANS_NO = 4 };
typedef struct cam_user_request {
  uint32_t kind;        /* CAM_REQ_* */
  const char* prompt;   /* may be NULL */
  const char* detail;   /* may be NULL */
} cam_user_request;
typedef uint32_t (*cam_user_fn)(void* ref, const cam_user_request* request);

/* Data delivery: one call per piece, in order, with no gaps. */
enum {
  CAM_DATA_IMAGE = 0x1,
  CAM_DATA_SOUND = 0x2,
  CAM_DATA_VIDEO = 0x4,
  CAM_DATA_THUMBNAIL = 0x8,
  CAM_DATA_FILE = 0x10  /* with CAM_DATA_FILE the pieces are bytes of a file, else raw rows */
};
enum {  /* cam_data_info.file_type */
  CAM_FILE_JPEG = 1,
  CAM_FILE_TIFF = 2,
  CAM_FILE_NEF = 4,
  CAM_FILE_NDF = 257
};
typedef struct cam_data_info {
  uint32_t kinds;          /* CAM_DATA_* bits */
  uint32_t remove_object;  /* non-zero: the object goes away after this delivery */
  /* file data (kinds has CAM_DATA_FILE) */
  uint32_t file_type;      /* CAM_FILE_*; another value is written as ".dat" */
  uint32_t total_length;   /* bytes of the whole file */
  uint32_t length;         /* bytes in this piece */
  /* raw image data (kinds lacks CAM_DATA_FILE) */
  uint32_t full_height;    /* rows of the whole image */
  uint32_t rows;           /* rows in this piece */
  uint32_t bytes_per_row;
} cam_data_info;
/* Returns CAM_OK, or CAM_ERR_MEMORY / CAM_ERR_FILE (the module should then
 * abort the transfer). A piece that would overrun the announced total is
 * refused with CAM_ERR_FAILED. */
typedef int32_t (*cam_data_fn)(void* ref, const cam_data_info* info, const void* data);

/* ---- Value records ---------------------------------------------------- */

typedef struct cam_size {
  uint32_t width;
  uint32_t height;
} cam_size;

typedef struct cam_datetime {
  uint16_t year;
  uint16_t month;  /* 0-based: 0 is January */
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
} cam_datetime;

typedef struct cam_range {
  double current;
  double default_value;
  uint32_t current_step;  /* used when steps > 0 */
  uint32_t default_step;
  double lower;
  double upper;
  uint32_t steps;         /* 0: continuous, the value is `current` */
  uint32_t reserved;
} cam_range;

/* Enumeration element types. */
enum {
  CAM_ENUM_UNSIGNED = 2,  /* uint32_t elements, 4 bytes each */
  /* NUL-terminated strings one after another: `count` is the byte length
   * (last NUL included) and `bytes_per_element` 1, while `current` and
   * `default_index` count strings, not bytes. */
  CAM_ENUM_PACKED = 7,
  CAM_ENUM_STRINGS = 8    /* char[256] elements */
};
/* CAM_CMD_GET fills every field but `data`; the host then allocates
 * count * bytes_per_element bytes, sets `data` and issues CAM_CMD_GET_ARRAY,
 * which fills the elements. CAM_CMD_SET takes the record with `current`
 * changed. */
typedef struct cam_enum {
  uint32_t element_type;      /* CAM_ENUM_* */
  uint32_t count;
  uint32_t current;           /* 0-based */
  uint32_t default_index;
  uint32_t bytes_per_element;
  uint32_t reserved;
  void* data;
} cam_enum;

/* As cam_enum: get the record, the host allocates count * bytes_per_element
 * and sets `data`, get-array fills it. */
typedef struct cam_array {
  uint32_t element_type;
  uint32_t count;
  uint32_t dimensions[3];
  uint32_t bytes_per_element;
  void* data;
} cam_array;

/* A block of data for a capability of type CAM_TYPE_DATA_BLOCK. `data`
 * points at the capability's own record (below); `length` is that record's
 * size. On a get the host fills in the fields it names (the preset or
 * picture-control number, the capacity of the payload buffer) and the module
 * fills in the rest. */
typedef struct cam_data_block {
  uint32_t length;  /* bytes of the record at `data` */
  uint32_t reserved;
  void* data;
} cam_data_block;

/* 0x81AD, white-balance preset data (set only). */
typedef struct cam_preset_data {
  uint32_t preset;    /* 0-based preset number, d-0 to d-4 */
  uint32_t gain;
  uint32_t length;    /* bytes at `data`, at most 13312 */
  uint32_t reserved;
  const void* data;   /* the preset's JPEG image */
} cam_preset_data;

/* 0x8258, picture-control data (get and set). */
typedef struct cam_picture_control_data {
  uint32_t number;    /* 1-4 built in, 101-104 optional, 201-209 custom */
  uint32_t length;    /* set: bytes at `data`; get: capacity in, bytes written out (at most 609) */
  uint32_t modified;  /* set: 0 initial registration, 1 edit */
  uint32_t reserved;
  void* data;
} cam_picture_control_data;

/* 0x8259, picture-control information (get): 48 bytes for `number`. */
typedef struct cam_picture_control_info {
  uint32_t number;    /* in */
  uint32_t reserved;
  uint8_t info[48];   /* out */
} cam_picture_control_info;

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define CAM_STATIC_ASSERT static_assert
#else
#define CAM_STATIC_ASSERT _Static_assert
#endif
CAM_STATIC_ASSERT(sizeof(cam_capability) == 272, "capability entries are 272 bytes");
CAM_STATIC_ASSERT(sizeof(cam_object) == 24, "object record layout");
CAM_STATIC_ASSERT(sizeof(cam_datetime) == 12, "date-time record layout");
CAM_STATIC_ASSERT(sizeof(cam_enum) == 32, "enumeration record layout");
CAM_STATIC_ASSERT(sizeof(cam_range) == 48, "range record layout");
CAM_STATIC_ASSERT(sizeof(cam_data_info) == 32, "data-information record layout");

#endif /* ORVEXA_CAMTOOLS_MODULE_ABI_H */
