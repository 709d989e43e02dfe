-- Database of the report program: tables, keys, indexes and saved queries.
-- Text columns carry their Access-style length limits as CHECK constraints, so an
-- over-long value is refused the way the original file refused it.

-- Installation kind: 1 = branch installation, anything else = head installation.
CREATE TABLE T_TYPE_DB (
  TYPE_DB INTEGER
);

CREATE TABLE T_Forms (
  ID        INTEGER PRIMARY KEY,
  Selfname  TEXT CHECK (length(Selfname) <= 50)
);

CREATE TABLE T_VO (
  VO        INTEGER PRIMARY KEY,
  NAME      TEXT CHECK (length(NAME) <= 100),
  Selected  BOOLEAN DEFAULT 0
);

CREATE TABLE T_INSTITUTION (
  ID                    INTEGER PRIMARY KEY,
  PARENT_ID             INTEGER DEFAULT 0,
  NAME                  TEXT CHECK (length(NAME) <= 255),
  OKPO                  TEXT CHECK (length(OKPO) <= 15),
  TER                   TEXT CHECK (length(TER) <= 5),
  OKIN                  TEXT CHECK (length(OKIN) <= 2),
  POST                  TEXT CHECK (length(POST) <= 255),
  Leader_Fio            TEXT CHECK (length(Leader_Fio) <= 100),
  Leader_Tel            TEXT CHECK (length(Leader_Tel) <= 100),
  Data                  DATETIME,
  Website               TEXT CHECK (length(Website) <= 50),
  Email                 TEXT CHECK (length(Email) <= 50),
  OKATO                 TEXT CHECK (length(OKATO) <= 50),
  OKFS                  TEXT CHECK (length(OKFS) <= 50),
  OKOPF                 TEXT CHECK (length(OKOPF) <= 50),
  OKOGU                 TEXT CHECK (length(OKOGU) <= 50),
  VID_OU                INTEGER,
  KAT_OU                INTEGER,
  STATUS_OU             INTEGER,
  TYPE_OU               INTEGER,
  Vedomst               TEXT CHECK (length(Vedomst) <= 255),
  NAME_FULL             TEXT,
  Leader_Position       TEXT CHECK (length(Leader_Position) <= 100),
  Responsible_Position  TEXT CHECK (length(Responsible_Position) <= 100),
  Responsible_Fio       TEXT CHECK (length(Responsible_Fio) <= 100),
  Responsible_Tel       TEXT CHECK (length(Responsible_Tel) <= 100),
  INN                   TEXT CHECK (length(INN) <= 50),
  KPP                   TEXT CHECK (length(KPP) <= 9),
  OGRN                  TEXT CHECK (length(OGRN) <= 13),
  ORG_TYPE              TEXT CHECK (length(ORG_TYPE) <= 50),
  P1                    INTEGER,
  ZamLeader_Fio         TEXT CHECK (length(ZamLeader_Fio) <= 255),
  ZamLeader_Check       BOOLEAN DEFAULT 0,
  ZamLeader_Position    TEXT CHECK (length(ZamLeader_Position) <= 100),
  Town                  TEXT CHECK (length(Town) <= 255),
  STATUS_BPOO           INTEGER DEFAULT 0,
  STATUS_RUMC           INTEGER DEFAULT 0,
  STATUS_OPCK           INTEGER DEFAULT 0
);
CREATE INDEX IX_INSTITUTION_PARENT ON T_INSTITUTION (PARENT_ID);

-- Report data: one row per organisation, form, form of study, section, row and
-- reference-book entry (0 for a fixed row).
CREATE TABLE T_DATA (
  ID          INTEGER NOT NULL,
  ID_FORM     INTEGER NOT NULL,
  ID_VO       INTEGER NOT NULL DEFAULT 0,
  ID_SECTION  INTEGER NOT NULL,
  ID_ROW      INTEGER NOT NULL,
  DIC_VAL     INTEGER NOT NULL DEFAULT 0,
  GR3  REAL DEFAULT 0, GR4  REAL DEFAULT 0, GR5  REAL DEFAULT 0, GR6  REAL DEFAULT 0,
  GR7  REAL DEFAULT 0, GR8  REAL DEFAULT 0, GR9  REAL DEFAULT 0, GR10 REAL DEFAULT 0,
  GR11 REAL DEFAULT 0, GR12 REAL DEFAULT 0, GR13 REAL DEFAULT 0, GR14 REAL DEFAULT 0,
  GR15 REAL DEFAULT 0, GR16 REAL DEFAULT 0, GR17 REAL DEFAULT 0, GR18 REAL DEFAULT 0,
  GR19 REAL DEFAULT 0, GR20 REAL DEFAULT 0, GR21 REAL DEFAULT 0, GR22 REAL DEFAULT 0,
  GR23 REAL DEFAULT 0, GR24 REAL DEFAULT 0, GR25 REAL DEFAULT 0, GR26 REAL DEFAULT 0,
  GR27 REAL DEFAULT 0, GR28 REAL DEFAULT 0, GR29 REAL DEFAULT 0, GR30 REAL DEFAULT 0,
  CONSTRAINT PK_DATA PRIMARY KEY (ID, ID_FORM, ID_VO, ID_SECTION, ID_ROW, DIC_VAL)
);
CREATE INDEX IX_DATA_SECTION ON T_DATA (ID_SECTION, ID);

-- Founders of an organisation (section 1.4).
CREATE TABLE T_LIST_UCH (
  REC      INTEGER PRIMARY KEY AUTOINCREMENT,
  ID       INTEGER,
  Name     TEXT,
  POST     TEXT CHECK (length(POST) <= 255),
  KOD_TEL  TEXT CHECK (length(KOD_TEL) <= 50),
  TEL      TEXT CHECK (length(TEL) <= 50),
  EMAIL    TEXT CHECK (length(EMAIL) <= 255)
);
CREATE INDEX IX_LIST_UCH_ID ON T_LIST_UCH (ID);

-- Findings of the control run. No index: the table holds one run's findings, which are
-- written in bulk and read whole, and an index would only slow the writing.
CREATE TABLE T_ERROR (
  ID          INTEGER,
  Form_ID     INTEGER,
  VO_ID       INTEGER,
  Section_ID  INTEGER,
  STRK        INTEGER,
  DIC_VAL     INTEGER DEFAULT 0,
  Name        TEXT,
  ERR         TEXT
);

-- Form description ---------------------------------------------------------

CREATE TABLE T_SECTION (
  ID_FORM     INTEGER NOT NULL,
  ID_SECTION  INTEGER NOT NULL,
  ID_TYPE     INTEGER NOT NULL,          -- 2: page built from this description; 1: designed page
  NAME        TEXT,                      -- tab caption
  NAME_SHORT  TEXT,
  CAPTION     TEXT,
  OKEI        TEXT,                      -- units line
  FOOTER      TEXT,                      -- note under the grid, may be Null
  InRep       BOOLEAN DEFAULT 0,         -- mandatory section of a head organisation
  PRIMARY KEY (ID_FORM, ID_SECTION)
);

CREATE TABLE T_SECTION_Appendix (
  ID_FORM     INTEGER NOT NULL,
  ID_SECTION  INTEGER NOT NULL,
  ID_TYPE     INTEGER NOT NULL,
  CAPTION     TEXT,
  OKEI        TEXT,
  PRIMARY KEY (ID_FORM, ID_SECTION)
);

CREATE TABLE T_SECTION_ERR (
  ID_SECTION  INTEGER PRIMARY KEY,
  NAME        TEXT,
  CAPTION     TEXT
);

CREATE TABLE T_Form_Row (
  ID                  INTEGER PRIMARY KEY,
  ID_FORM             INTEGER NOT NULL,
  ID_SECTION          INTEGER NOT NULL,
  ID_ROW_NUM          INTEGER NOT NULL,
  ID_ROW_NUM_Display  TEXT CHECK (length(ID_ROW_NUM_Display) <= 50),
  NAME_ROW            TEXT CHECK (length(NAME_ROW) <= 200),
  NAME_TAB_ROW        TEXT,
  ID_TYPE_ROW         INTEGER DEFAULT 1,
  SECTION_TYPE        INTEGER NOT NULL DEFAULT 1,   -- 1 main grid, 2 appendix grid
  UNIQUE (ID_FORM, ID_SECTION, ID_ROW_NUM)
);

CREATE TABLE T_Form_Col (
  ID                  INTEGER PRIMARY KEY,
  ID_FORM             INTEGER NOT NULL,
  ID_SECTION          INTEGER NOT NULL,
  ID_COLUMN_NUM       INTEGER NOT NULL,
  ID_Type_Col         INTEGER NOT NULL,             -- 1 heading column, 2 value column
  NAME                TEXT,                         -- title, levels separated by "|"
  Width               INTEGER,
  Field               TEXT,
  Alignment           TEXT,                         -- "1" left, "2" centre, "3" right
  FieldDisplayFormat  TEXT,
  FieldEditFormat     TEXT,
  UNIQUE (ID_FORM, ID_SECTION, ID_COLUMN_NUM)
);

CREATE TABLE T_Form_Col_Appendix (
  ID                  INTEGER PRIMARY KEY,
  ID_FORM             INTEGER NOT NULL,
  ID_SECTION          INTEGER NOT NULL,
  ID_COLUMN_NUM       INTEGER NOT NULL,
  ID_Type_Col         INTEGER NOT NULL,
  NAME                TEXT,
  Width               INTEGER,
  Field               TEXT,
  Alignment           TEXT,
  FieldDisplayFormat  TEXT,
  FieldEditFormat     TEXT,
  UNIQUE (ID_FORM, ID_SECTION, ID_COLUMN_NUM)
);

-- Protected cells: ID_Row is the T_DATA row number, ID_Col the grid position (1-based).
CREATE TABLE T_Cell_ReadOnly (
  ID_Form     INTEGER NOT NULL,
  ID_Section  INTEGER NOT NULL,
  ID_Row      INTEGER NOT NULL,
  ID_Col      INTEGER NOT NULL
);
CREATE INDEX IX_CELL_RO ON T_Cell_ReadOnly (ID_Form, ID_Section);

CREATE TABLE T_Cell_ReadOnly_KOR (
  ID_Form      INTEGER NOT NULL,
  ID_Section   INTEGER NOT NULL,
  ID_Row       INTEGER NOT NULL,
  ID_Col       INTEGER NOT NULL,
  Status_Cell  INTEGER NOT NULL DEFAULT 1   -- 1 not applicable, other: loaded value
);
CREATE INDEX IX_CELL_RO_KOR ON T_Cell_ReadOnly_KOR (ID_Form, ID_Section);

-- Lookups of the organisation details ---------------------------------------

CREATE TABLE T_REGION (
  TER        TEXT PRIMARY KEY CHECK (length(TER) <= 5),
  Name       TEXT,
  SortingAZ  INTEGER
);

CREATE TABLE T_TITUL_TYPE   (ID INTEGER PRIMARY KEY, NAME TEXT);
CREATE TABLE T_TITUL_STATUS (ID INTEGER PRIMARY KEY, NAME TEXT);
CREATE TABLE T_TITUL_KAT    (ID INTEGER PRIMARY KEY, NAME TEXT);
CREATE TABLE T_TITUL_BPOO   (ID INTEGER PRIMARY KEY, NAME TEXT);
CREATE TABLE T_TITUL_RUMC   (ID INTEGER PRIMARY KEY, NAME TEXT);

-- Reference books ----------------------------------------------------------
-- Specialties and professions: ID_DIC is the numeric code, see db/README.md.

CREATE TABLE T_DIC_SPEC (
  ID_DIC    INTEGER PRIMARY KEY,
  KOD       TEXT,
  NAME      TEXT,
  KOD_NAME  TEXT,
  KVAL      INTEGER                 -- 1 specialty (ППССЗ), 2 profession (ППКРС)
);

CREATE TABLE T_DIC_UGS (
  ID_DIC    INTEGER PRIMARY KEY,    -- two-digit enlarged group number
  KOD       TEXT,
  NAME      TEXT,
  KOD_NAME  TEXT
);

CREATE TABLE T_DIC_prof (
  ID_DIC    INTEGER PRIMARY KEY,    -- worker professions and employee positions
  KOD       TEXT,
  NAME      TEXT,
  KOD_NAME  TEXT
);

CREATE TABLE T_DIC_REPUBLIC (
  ID_DIC    INTEGER PRIMARY KEY,    -- foreign states
  KOD       TEXT,
  NAME      TEXT,
  KOD_NAME  TEXT
);

CREATE TABLE T_DIC_KONKURS (
  ID_DIC    INTEGER PRIMARY KEY,    -- events and competitions
  KOD       TEXT,
  NAME      TEXT
);

CREATE TABLE T_DIC_REGION (
  TER       INTEGER PRIMARY KEY,    -- subjects of the Russian Federation, keyed by region code
  KOD       TEXT,
  NAME      TEXT
);
