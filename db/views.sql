-- Saved queries without parameters. Every reference book returns ID_DIC (the value a
-- free row stores in DIC_VAL), KOD, NAME and KOD_NAME (the text a free row shows);
-- key 0 never names an entry.

-- Subjects of the Russian Federation, keyed by their five-digit region code.
CREATE VIEW Q_DIC_REGION AS
SELECT TER AS ID_DIC, KOD, NAME, KOD || ' ' || NAME AS KOD_NAME
FROM T_DIC_REGION
WHERE TER <> 0
ORDER BY KOD;

-- Foreign states (numeric OKSM codes).
CREATE VIEW Q_Republic_Str AS
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM T_DIC_REPUBLIC
WHERE ID_DIC <> 0
ORDER BY NAME;

-- Championships, olympiads and competitions of professional skill; the window hides
-- the code, so the shown text is the name alone.
CREATE VIEW Q_DIC_KONKURS AS
SELECT ID_DIC, KOD, NAME, NAME AS KOD_NAME
FROM T_DIC_KONKURS
WHERE ID_DIC <> 0
ORDER BY ID_DIC;

-- Worker professions and employee positions.
CREATE VIEW Q_DIC_PROF AS
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM T_DIC_prof
WHERE ID_DIC <> 0
ORDER BY KOD;

-- Enlarged groups of professions and specialties.
CREATE VIEW Q_DIC_UGS AS
SELECT ID_DIC, KOD, NAME, KOD_NAME
FROM T_DIC_UGS
WHERE ID_DIC <> 0
ORDER BY KOD;

-- Specialties (KVAL 1) and professions (KVAL 2); the program narrows it by KVAL.
CREATE VIEW Q_DIC_NPS_ALL AS
SELECT ID_DIC, KOD, NAME, KOD_NAME, KVAL
FROM T_DIC_SPEC
WHERE ID_DIC <> 0
ORDER BY KOD;

-- Organisation list: each head organisation (PARENT_ID equal to its ID, or 0 at a
-- branch installation) with image 0, followed by its branches (image 1) by name.
CREATE VIEW Q_INSTITUTION AS
SELECT ID, PARENT_ID, NAME, OKOGU, P1,
       CASE WHEN PARENT_ID = ID OR PARENT_ID = 0 OR PARENT_ID IS NULL THEN 0 ELSE 1 END AS iii,
       TER
FROM T_INSTITUTION
ORDER BY CASE WHEN PARENT_ID = ID OR PARENT_ID = 0 OR PARENT_ID IS NULL THEN ID ELSE PARENT_ID END,
         CASE WHEN PARENT_ID = ID OR PARENT_ID = 0 OR PARENT_ID IS NULL THEN 0 ELSE 1 END,
         NAME, ID;
