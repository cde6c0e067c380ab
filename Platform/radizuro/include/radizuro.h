/* The client library libradizuro.so: its exports, statuses and records.
 *
 * Plain C, usable from C11 and C++20. Every export returns an int32_t status
 * (0 for success) and is exported under the label Name_N, where N is the
 * historic 32-bit argument byte count (FindRec_20, Reindex_8, Reindex_4).
 * Blocks handed out by the library are released only with FreePtr_4.
 * All records are little-endian and packed to one byte; read and write them
 * with memcpy, never by casting into the bytes. */
#ifndef RADIZURO_H
#define RADIZURO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define RDZ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define RDZ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(RADIZURO_BUILDING)
#define RDZ_API __attribute__((visibility("default")))
#else
#define RDZ_API
#endif

/* ---- statuses ---------------------------------------------------------- */
#define RDZ_OK 0
#define RDZ_E_ARG 10001          /* malformed argument */
#define RDZ_NOT_FOUND 10002      /* not found, or an empty answer */
#define RDZ_E_ID 10003           /* unknown table, field, key, cursor or bookmark id */
#define RDZ_E_NOTOPEN 10004      /* database not open on this handler */
#define RDZ_DUPLICATE 10005      /* duplicate unique key, or locked by another handler */
#define RDZ_E_NODB 10010         /* no such database or store */
#define RDZ_E_EXISTS 10012       /* database name or number taken */
#define RDZ_E_STATE 10013        /* the handler's state does not allow the call */
#define RDZ_UNKNOWN_USER 10014   /* log-on: no such account */
#define RDZ_E_HANDLER 10015      /* unknown handler */
#define RDZ_E_NOMEM 10016        /* out of memory, answer too large, too many handlers */
#define RDZ_E_STORE 10017        /* store failure */
#define RDZ_E_NOTRANS 10018      /* no transaction open */
#define RDZ_ALREADY_OPEN 10020   /* database already open on this handler */
#define RDZ_E_UNSUPPORTED 10021  /* export without a modelled meaning */
#define RDZ_E_DENIED 10022       /* not authorised */
#define RDZ_TRANS_OPEN 10023     /* a transaction is already open on this handler */
#define RDZ_E_BUSY 10024         /* store write lock not obtained, or database in use */
#define RDZ_USER_DISABLED 10067  /* log-on: account disabled */
#define RDZ_BAD_PASSWORD 10068   /* log-on: wrong password */

/* Handler number that is never handed out (GetServiceNames accepts it). */
#define RDZ_NO_HANDLER 10014

/* ---- records ------------------------------------------------------------ */
#pragma pack(push, 1)

/* Log-on record, 251 bytes. Every char[32] must hold a zero byte. */
typedef struct RdzLogonRec {
  uint32_t size;          /* must be 251 */
  uint32_t version;       /* 4; ignored */
  char user[32];          /* account name */
  char computer[32];      /* ignored */
  char server[32];        /* store name; "" means local */
  char service[32];       /* ignored */
  char empty[32];         /* ignored */
  char openMode[32];      /* ignored */
  uint8_t useBlob;        /* ignored */
  uint8_t useLock;        /* ignored */
  uint8_t enableEvents;   /* ignored */
  uint32_t processId;     /* ignored */
  uint32_t timeout;       /* seconds to wait for the write lock; 0 gives 5, at most 600 */
  char password[32];      /* plain, upper case; never kept */
  uint32_t regDbPages;    /* ignored */
  uint32_t regOwlPages;   /* ignored */
} RdzLogonRec;

/* One table lock request of LockRecords_12. */
typedef struct RdzLockEntry {
  uint32_t database;
  uint32_t table;
  uint8_t mode;           /* 'R' shared, 'W' or 'X' exclusive, 'U' release */
} RdzLockEntry;

/* One record of GetRecLocks_12. */
typedef struct RdzLockInfo {
  uint32_t database;
  uint32_t table;
  int32_t value;
  int32_t handler;
  uint32_t processId;
  char account[8];        /* first 7 bytes of the owner's account and a zero */
} RdzLockInfo;

/* Dictionary records of the description image. */
typedef struct RdzDbdHeader {
  uint8_t engine[8];
  int16_t files;
  int16_t tables;
  int16_t fields;
  int16_t sets;
  int16_t members;
  int16_t sorts;
  int16_t keys;
} RdzDbdHeader;

typedef struct RdzFileDesc {
  char name[50];          /* <DATABASE>.<TABLE>, zero-terminated */
  uint8_t reserved;
  uint8_t kind;           /* 'd' data file */
  int32_t database;
  int16_t table;
  uint8_t tail[2];
} RdzFileDesc;

typedef struct RdzTableDesc {
  uint8_t head[2];
  int16_t recEnd;
  int16_t dataStart;
  int16_t firstField;
  uint8_t tail[4];
} RdzTableDesc;

typedef struct RdzFieldDesc {
  uint8_t keyKind;        /* 'n', 'u' or another letter for a non-unique key */
  uint8_t type;           /* c s i l f F d g k */
  int16_t length;
  uint8_t reserved[10];
  int16_t offset;         /* in the record, or first KeyDesc of a 'k' */
  int16_t table;
  int16_t flags;          /* 4: unsigned */
} RdzFieldDesc;

typedef struct RdzKeyDesc {
  int16_t key;            /* the compound key's FieldDesc index */
  int16_t component;      /* the component's FieldDesc index */
  uint8_t tail[4];
} RdzKeyDesc;

#pragma pack(pop)

#define RDZ_LOGONREC_SIZE 251
#define RDZ_LOCKENTRY_SIZE 9
#define RDZ_LOCKINFO_SIZE 28
#define RDZ_DBDHEADER_SIZE 22
#define RDZ_FILEDESC_SIZE 60
#define RDZ_TABLEDESC_SIZE 12
#define RDZ_FIELDDESC_SIZE 20
#define RDZ_SETDESC_SIZE 12
#define RDZ_MEMBERDESC_SIZE 8
#define RDZ_SORTDESC_SIZE 4
#define RDZ_KEYDESC_SIZE 8
#define RDZ_SQLINFO_SIZE 9
#define RDZ_HOLDER_SIZE 32
#define RDZ_DESCRIPTOR_NAME_SIZE 260

RDZ_STATIC_ASSERT(sizeof(RdzLogonRec) == RDZ_LOGONREC_SIZE, "RdzLogonRec is 251 bytes");
RDZ_STATIC_ASSERT(offsetof(RdzLogonRec, timeout) == 207, "timeout at 207");
RDZ_STATIC_ASSERT(offsetof(RdzLogonRec, password) == 211, "password at 211");
RDZ_STATIC_ASSERT(sizeof(RdzLockEntry) == RDZ_LOCKENTRY_SIZE, "RdzLockEntry is 9 bytes");
RDZ_STATIC_ASSERT(sizeof(RdzLockInfo) == RDZ_LOCKINFO_SIZE, "RdzLockInfo is 28 bytes");
RDZ_STATIC_ASSERT(sizeof(RdzDbdHeader) == RDZ_DBDHEADER_SIZE, "RdzDbdHeader is 22 bytes");
RDZ_STATIC_ASSERT(sizeof(RdzFileDesc) == RDZ_FILEDESC_SIZE, "RdzFileDesc is 60 bytes");
RDZ_STATIC_ASSERT(offsetof(RdzFileDesc, kind) == 51, "file kind at 51");
RDZ_STATIC_ASSERT(sizeof(RdzTableDesc) == RDZ_TABLEDESC_SIZE, "RdzTableDesc is 12 bytes");
RDZ_STATIC_ASSERT(sizeof(RdzFieldDesc) == RDZ_FIELDDESC_SIZE, "RdzFieldDesc is 20 bytes");
RDZ_STATIC_ASSERT(offsetof(RdzFieldDesc, offset) == 14, "field offset at 14");
RDZ_STATIC_ASSERT(sizeof(RdzKeyDesc) == RDZ_KEYDESC_SIZE, "RdzKeyDesc is 8 bytes");

/* ---- exports -------------------------------------------------------------
 * RDZ_EXPORTS(X) calls X(label, parameter list) once per export, in the
 * order of the client's function table. Unmodelled exports take the handler
 * and pointer-sized words; they answer RDZ_E_UNSUPPORTED. */
#define RDZ_EXPORTS(X)                                                                     \
  X(FreePtr_4, (void* block))                                                              \
  X(CreateDbHandler_4, (int32_t* handler))                                                 \
  X(InitUserEx_8, (int32_t handler, const RdzLogonRec* rec))                               \
  X(SetCode_12, (int32_t handler, uint32_t length, const uint8_t* code))                   \
  X(FreeDbHandler_4, (int32_t handler))                                                    \
  X(ArchiveDb_4, (int32_t handler))                                                        \
  X(RestoreArchive_8, (int32_t handler, const char* name))                                 \
  X(CreateDatabase_16,                                                                     \
    (int32_t handler, const char* name, const char* number, const char* schemaPath))       \
  X(Connect_8, (int32_t handler, const char* server))                                      \
  X(DropDatabase_8, (int32_t handler, const char* name))                                   \
  X(CreateTablespace_8, (int32_t handler, const char* name))                               \
  X(Reindex_8, (int32_t handler, int32_t number))                                          \
  X(Reindex_4, (int32_t handler))                                                          \
  X(GetServiceNames_16, (int32_t handler, char** data, uint32_t* size, int32_t* count))    \
  X(FindRecNext_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec)) \
  X(FindRecPrev_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec)) \
  X(StepToRelative_16, (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c))          \
  X(ReadCurrentRec_20,                                                                     \
    (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** out))                 \
  X(SetEventPtr_8, (int32_t handler, uintptr_t a))                                         \
  X(SetEventCookie_8, (int32_t handler, uintptr_t a))                                      \
  X(SqlGetResult_24,                                                                       \
    (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e))    \
  X(SqlGetResultText_8, (int32_t handler, uintptr_t a))                                    \
  X(CloseDb_8, (int32_t handler, uintptr_t a))                                             \
  X(OpenDbEx_12, (int32_t handler, uintptr_t a, uintptr_t b))                              \
  X(OpenDbExA_16, (int32_t handler, int32_t db, const char* name, uint8_t flag))           \
  X(GetKorVersion_12, (int32_t handler, uintptr_t a, uintptr_t b))                         \
  X(GetDbDescription_16, (int32_t handler, int32_t db, void** image, uint32_t* length))    \
  X(BeginTransaction_16,                                                                   \
    (int32_t handler, const char* name, int32_t reserved1, int32_t reserved2))             \
  X(AddToTransaction_12, (int32_t handler, uintptr_t a, uintptr_t b))                      \
  X(EndTransaction_8, (int32_t handler, uint8_t commit))                                   \
  X(GetServerParam_12, (int32_t handler, const char* name, char** text))                   \
  X(FindBlob_16, (int32_t handler, int32_t id, uint32_t* length, void** data))             \
  X(NewBlob_16, (int32_t handler, int32_t* id, uint32_t length, const void* bytes))        \
  X(DelBlob_8, (int32_t handler, int32_t id))                                              \
  X(FirstRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** out))    \
  X(PrevRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** out))     \
  X(NextRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** out))     \
  X(LastRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** out))     \
  X(DefineKey_16, (int32_t handler, int32_t db, int32_t table, int32_t key))               \
  X(FindRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec))     \
  X(NewRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec))      \
  X(ModRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec))      \
  X(DelRec_20, (int32_t handler, int32_t db, int32_t table, uint32_t rl, void** rec))      \
  X(FindData_28, (int32_t handler, uint32_t* length, void** data, int32_t b, int32_t a,     \
                  int32_t number, uint8_t kind))                                           \
  X(WriteData_24,                                                                          \
    (int32_t handler, int32_t b, int32_t* a, int32_t c, int32_t number, uint8_t kind))     \
  X(LockRecord_16, (int32_t handler, int32_t db, int32_t table, int32_t value))            \
  X(UnlockRecord_16, (int32_t handler, int32_t db, int32_t table, int32_t value))          \
  X(WhoMadeLock_20,                                                                        \
    (int32_t handler, int32_t db, int32_t table, int32_t value, char* holder))             \
  X(GetNextId_12, (int32_t handler, const char* name, int32_t* id))                        \
  X(GetServerTime_8, (int32_t handler, uintptr_t a))                                       \
  X(GetStatuses_12, (int32_t handler, uintptr_t a, uintptr_t b))                           \
  X(EngineStatistic_16, (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c))          \
  X(KillUser_8, (int32_t handler, uintptr_t a))                                            \
  X(GetMaxuser_4, (int32_t handler))                                                       \
  X(GetCompanyDataFile_12, (int32_t handler, uintptr_t a, uintptr_t b))                    \
  X(CursorCreate_20, (int32_t handler, int32_t db, int32_t table, int32_t key, int32_t* id)) \
  X(CursorDrop_8, (int32_t handler, int32_t id))                                           \
  X(CursorOperation_20, (int32_t handler, int32_t id, int32_t mode, uint32_t rl, void* rec)) \
  X(BookmarkCreate_16, (int32_t handler, int32_t db, int32_t table, int32_t* id))          \
  X(BookmarkDrop_8, (int32_t handler, int32_t id))                                         \
  X(BookmarkOperation_12, (int32_t handler, int32_t id, int32_t mode))                     \
  X(GetCount_16, (int32_t handler, int32_t db, int32_t table, int32_t* count))             \
  X(GetConditionedCount_32, (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c,       \
                             uintptr_t d, uintptr_t e, uintptr_t f, uintptr_t g))          \
  X(FindList_28, (int32_t handler, uint32_t* length, void** rec, void** result, int32_t db, \
                  int32_t table, int32_t key))                                             \
  X(FindGreater_28, (int32_t handler, uint32_t* length, void** rec, void** result,         \
                     int32_t db, int32_t table, int32_t key))                              \
  X(FindLess_28, (int32_t handler, uint32_t* length, void** rec, void** result, int32_t db, \
                  int32_t table, int32_t key))                                             \
  X(GetAllRec_20,                                                                          \
    (int32_t handler, int32_t db, int32_t table, uint32_t* length, void** result))         \
  X(SqlOperation_12, (int32_t handler, uintptr_t a, uintptr_t b))                          \
  X(FindListOr_28, (int32_t handler, uint32_t* length, void** data, void** result,         \
                    int32_t db, int32_t table, int32_t key))                               \
  X(GetRecLocks_12, (int32_t handler, uint32_t* length, void** data))                      \
  X(RestoreTimestamps_16,                                                                  \
    (int32_t handler, const char* service, const char* user, const char* password))        \
  X(GetV3FileInfo_24, (int32_t handler, const char* service, const void* entry,            \
                       uint32_t* v1, uint32_t* v2, uint32_t* v3))                          \
  X(GetAllBinaryDescriptor_16,                                                             \
    (int32_t handler, const char* service, void** data, uint32_t* size))                   \
  X(Restructure_16, (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c))             \
  X(SetServerParam_12, (int32_t handler, const char* name, const char* value))             \
  X(LockRecords_12, (int32_t handler, uint32_t length, const void* entries))               \
  X(SetUserInfo_8, (int32_t handler, uintptr_t a))                                         \
  X(FindBetween_32, (int32_t handler, int32_t db, int32_t table, const void* lower,        \
                     const void* upper, void** result, int32_t key, uint32_t* length))     \
  X(TruncateFile_12, (int32_t handler, int32_t db, int32_t table))                         \
  X(ServerLog_8, (int32_t handler, uintptr_t a))                                           \
  X(CreateBlobStream_12, (int32_t handler, int32_t stream, int32_t value))                 \
  X(WriteBlobStream_16, (int32_t handler, int32_t stream, int32_t a, int32_t b))           \
  X(ReadBlobStream_16, (int32_t handler, int32_t stream, uint32_t* length, void** data))   \
  X(CloseBlobStream_12, (int32_t handler, int32_t stream, uint8_t flag))                   \
  X(DestroyBlobStream_8, (int32_t handler, int32_t stream))                                \
  X(GetUserInfo_8, (int32_t handler, uintptr_t a))                                         \
  X(WriteDbLog_20, (int32_t handler, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d))

#define RDZ_EXPORT_COUNT 87

#define RDZ_DECLARE_EXPORT(label, params)       \
  RDZ_API int32_t label params;                 \
  typedef int32_t(*Rdz##label##_fn) params;
RDZ_EXPORTS(RDZ_DECLARE_EXPORT)
#undef RDZ_DECLARE_EXPORT

/* ---- test controls (built with RADIZURO_FAULT_INJECTION) -----------------
 * RdzTest_SetFault: from now on the export `label` ("FindRec_20") answers
 * `status` before any check. nthCall 0: every call; k > 0: only the k-th
 * call from now; -k: every call from the k-th on. Status 0 clears it.
 * Unknown label: RDZ_E_ARG. The variable RADIZURO_FAULTS, read at load,
 * takes "Label=status[@k|@k+][,...]". RdzTest_ReadAhead(0) makes every walk
 * step read its one row (1 turns reading ahead back on); answers the
 * setting it replaced. */
#ifndef RADIZURO_NO_TEST_CONTROLS
RDZ_API int32_t RdzTest_SetFault(const char* label, int32_t status, int32_t nthCall);
RDZ_API int32_t RdzTest_ClearFaults(void);
RDZ_API int32_t RdzTest_OutstandingBlocks(uint64_t* blocks, uint64_t* bytes);
typedef int32_t (*RdzTest_SetFault_fn)(const char*, int32_t, int32_t);
typedef int32_t (*RdzTest_ClearFaults_fn)(void);
typedef int32_t (*RdzTest_OutstandingBlocks_fn)(uint64_t*, uint64_t*);
RDZ_API int32_t RdzTest_ReadAhead(int32_t on);
typedef int32_t (*RdzTest_ReadAhead_fn)(int32_t);
#endif

#ifdef __cplusplus
}
#endif

#endif /* RADIZURO_H */
