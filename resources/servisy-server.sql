-- Torvelka database on a PostgreSQL server: the maintenance database's six
-- tables, four triggers, five indexes and six views, as in the database file,
-- with the numbering and change counting a server needs. Run as one
-- statement list, which the server runs in one transaction.
-- Do not edit: the program checks these object names at every start.

-- Record numbers: a row inserted without RECID gets the next number of its
-- table; one inserted with a RECID keeps it, and later numbers go on above it.
CREATE FUNCTION torvelka_number() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    counter regclass := (TG_TABLE_NAME || '_recid_seq')::regclass;
BEGIN
    IF NEW.recid IS NULL THEN
        NEW.recid := nextval(counter);
    ELSIF NEW.recid > COALESCE(pg_sequence_last_value(counter), 0) THEN
        PERFORM setval(counter, NEW.recid);
    END IF;
    RETURN NEW;
END $$;

-- Every row that is inserted, changed or deleted moves this counter on
-- (an emptied table once), which tells a program that its tables may need
-- reading again; each connection counts its own rows in the setting
-- torvelka.own_changes (undone with its transaction), so that it can tell
-- its own changes from the others' and the rows it wrote from those a
-- statement meant to write, as SQLite's count of changed rows does.
CREATE SEQUENCE torvelka_changes;

CREATE FUNCTION torvelka_own_changes() RETURNS bigint LANGUAGE sql STABLE AS $$
    SELECT COALESCE(NULLIF(current_setting('torvelka.own_changes', true), ''), '0')::bigint
$$;

CREATE FUNCTION torvelka_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM nextval('torvelka_changes');
    PERFORM set_config('torvelka.own_changes', (torvelka_own_changes() + 1)::text, false);
    RETURN NULL;
END $$;

-- Whether a restore is writing the rows of a backup as they are (it sets
-- torvelka.restoring for its own transaction): the triggers that add to an
-- inserted device stay out of it then.
CREATE FUNCTION torvelka_restoring() RETURNS boolean LANGUAGE sql STABLE AS $$
    SELECT COALESCE(current_setting('torvelka.restoring', true), '') = 'on'
$$;

-- Table: DOKLADY
CREATE TABLE doklady (recid bigint NOT NULL PRIMARY KEY, priznak bigint DEFAULT 0, filename varchar, doc bytea);

-- Table: NAZVYUK
CREATE TABLE nazvyuk (recid bigint NOT NULL PRIMARY KEY, nazev varchar NOT NULL);

-- Table: PROVED
CREATE TABLE proved (recid bigint NOT NULL PRIMARY KEY, zarid bigint NOT NULL, ukonid bigint DEFAULT 0,
                     priznak bigint DEFAULT 0, provedeno date, poznamka text);

-- Table: PROVOZ
CREATE TABLE provoz (recid bigint NOT NULL PRIMARY KEY, zarid bigint NOT NULL, ukonid bigint DEFAULT 0,
                     priznak bigint DEFAULT 0, datum date, popis varchar, jednotka bigint,
                     hodnota double precision, txt text);

-- Table: UKONY
CREATE TABLE ukony (recid bigint NOT NULL PRIMARY KEY, zarid bigint NOT NULL, aktivni varchar DEFAULT 'Y',
                    priznak bigint DEFAULT 0, ukonn bigint NOT NULL, jednotka bigint, hodnota double precision,
                    nasled date, nasled2 date, provoz varchar, poznamka text);

-- Table: ZARIZENI
CREATE TABLE zarizeni (recid bigint NOT NULL PRIMARY KEY, priznak bigint DEFAULT 0, nazev varchar,
                       oznaceni varchar, pocatekp date, pocatekk bigint, popis varchar, txt text);

CREATE SEQUENCE doklady_recid_seq OWNED BY doklady.recid;
CREATE SEQUENCE nazvyuk_recid_seq OWNED BY nazvyuk.recid;
CREATE SEQUENCE proved_recid_seq OWNED BY proved.recid;
CREATE SEQUENCE provoz_recid_seq OWNED BY provoz.recid;
CREATE SEQUENCE ukony_recid_seq OWNED BY ukony.recid;
CREATE SEQUENCE zarizeni_recid_seq OWNED BY zarizeni.recid;

CREATE TRIGGER torvelka_number BEFORE INSERT ON doklady FOR EACH ROW EXECUTE FUNCTION torvelka_number();
CREATE TRIGGER torvelka_number BEFORE INSERT ON nazvyuk FOR EACH ROW EXECUTE FUNCTION torvelka_number();
CREATE TRIGGER torvelka_number BEFORE INSERT ON proved FOR EACH ROW EXECUTE FUNCTION torvelka_number();
CREATE TRIGGER torvelka_number BEFORE INSERT ON provoz FOR EACH ROW EXECUTE FUNCTION torvelka_number();
CREATE TRIGGER torvelka_number BEFORE INSERT ON ukony FOR EACH ROW EXECUTE FUNCTION torvelka_number();
CREATE TRIGGER torvelka_number BEFORE INSERT ON zarizeni FOR EACH ROW EXECUTE FUNCTION torvelka_number();

CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON doklady
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON doklady FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON nazvyuk
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON nazvyuk FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON proved
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON proved FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON provoz
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON provoz FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON ukony
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON ukony FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_changed AFTER INSERT OR UPDATE OR DELETE ON zarizeni
    FOR EACH ROW EXECUTE FUNCTION torvelka_changed();
CREATE TRIGGER torvelka_emptied AFTER TRUNCATE ON zarizeni FOR EACH STATEMENT EXECUTE FUNCTION torvelka_changed();

-- Index: IX_NAZEV
CREATE UNIQUE INDEX ix_nazev ON nazvyuk (nazev);

-- Index: IX_OZNACENI
CREATE INDEX ix_oznaceni ON zarizeni (nazev, oznaceni);

-- Index: IX_PROVEDENO
CREATE INDEX ix_provedeno ON proved (provedeno DESC);

-- Index: IX_PROVOZ
CREATE INDEX ix_provoz ON provoz (datum DESC, recid DESC);

-- Index: IX_UKONN
CREATE INDEX ix_ukonn ON ukony (ukonn);

-- The devices' rows of the detail tables: the program reads one device's
-- records at a time.
CREATE INDEX torvelka_proved_zarid ON proved (zarid);
CREATE INDEX torvelka_provoz_zarid ON provoz (zarid);
CREATE INDEX torvelka_ukony_zarid ON ukony (zarid);

-- Trigger: ADDPORADI (a new device's order among the devices of its name and designation)
CREATE FUNCTION addporadi() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NOT torvelka_restoring() THEN
        UPDATE zarizeni SET priznak = (SELECT COALESCE(MAX(priznak), 0) + 1 FROM zarizeni
                                        WHERE nazev = NEW.nazev AND oznaceni = NEW.oznaceni)
         WHERE recid = NEW.recid;
    END IF;
    RETURN NULL;
END $$;
CREATE TRIGGER addporadi AFTER INSERT ON zarizeni FOR EACH ROW EXECUTE FUNCTION addporadi();

-- Trigger: COPYUKON (a new device takes the periodic and one-off work of the first device of its kind)
CREATE FUNCTION copyukon() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF NOT torvelka_restoring() THEN
        INSERT INTO ukony (zarid, priznak, ukonn, jednotka, hodnota, provoz)
        SELECT NEW.recid, priznak, ukonn, jednotka, hodnota, provoz FROM ukony
         WHERE zarid = (SELECT MIN(recid) FROM zarizeni WHERE nazev = NEW.nazev AND oznaceni = NEW.oznaceni)
           AND ukony.priznak < 3
         ORDER BY recid;
    END IF;
    RETURN NULL;
END $$;
CREATE TRIGGER copyukon AFTER INSERT ON zarizeni FOR EACH ROW EXECUTE FUNCTION copyukon();

-- Trigger: DELEFKEYS (a deleted device takes its records along)
CREATE FUNCTION delefkeys() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM proved WHERE zarid = OLD.recid;
    DELETE FROM ukony WHERE zarid = OLD.recid;
    DELETE FROM provoz WHERE zarid = OLD.recid;
    RETURN OLD;
END $$;
CREATE TRIGGER delefkeys BEFORE DELETE ON zarizeni FOR EACH ROW EXECUTE FUNCTION delefkeys();

-- Trigger: DELEPROV (a deleted work takes its performed maintenance along)
CREATE FUNCTION deleprov() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    DELETE FROM proved WHERE ukonid = OLD.recid;
    RETURN OLD;
END $$;
CREATE TRIGGER deleprov BEFORE DELETE ON ukony FOR EACH ROW EXECUTE FUNCTION deleprov();

-- View: CPROVED
CREATE VIEW cproved AS SELECT proved.recid, proved.zarid, proved.ukonid, proved.provedeno, ukony.ukonn, nazvyuk.nazev
  FROM proved
  INNER JOIN ukony ON (ukony.recid = proved.ukonid)
  INNER JOIN nazvyuk ON (ukony.ukonn = nazvyuk.recid);

-- View: WPROVED
CREATE VIEW wproved AS SELECT proved.zarid AS zarid, nazev, provedeno, proved.poznamka AS poznamka
  FROM proved
  INNER JOIN ukony ON (proved.ukonid = ukony.recid)
  INNER JOIN nazvyuk ON (ukony.ukonn = nazvyuk.recid);

-- View: WPROVOZ
CREATE VIEW wprovoz AS SELECT zarid, datum, popis, priznak, hodnota,
       CASE jednotka WHEN 1 THEN 'km' WHEN 2 THEN 'hod' WHEN 3 THEN 'dnů' ELSE NULL END AS jedn
  FROM provoz;

-- View: WUKONDET
CREATE VIEW wukondet AS SELECT
  ukony.recid AS recid,
  ukony.zarid AS zarid,
  ukony.aktivni AS aktivni,
  ukony.priznak AS priznak,
  CASE ukony.priznak WHEN 1 THEN 'Periodicky' WHEN 2 THEN 'Jednorázově' WHEN 3 THEN 'Termín' ELSE NULL END AS druh,
  ukony.ukonn AS ukonn,
  nazvyuk.nazev AS nazev,
  ukony.jednotka AS jednotka,
  ukony.hodnota AS hodnota,
  CASE ukony.jednotka WHEN 1 THEN 'km' WHEN 2 THEN 'hod' WHEN 3 THEN 'dnů' ELSE NULL END AS jedn,
  ukony.nasled AS nasled,
  ukony.nasled2 AS nasled2,
  ukony.provoz AS provoz,
  zarizeni.pocatekp AS pocatekp
FROM ukony
INNER JOIN nazvyuk ON (ukony.ukonn = nazvyuk.recid)
INNER JOIN zarizeni ON (ukony.zarid = zarizeni.recid);

-- View: WUKONY
CREATE VIEW wukony AS SELECT zarid,
       CASE priznak WHEN 1 THEN 'Periodicky' WHEN 2 THEN 'Jednorázově' WHEN 3 THEN 'Termín' ELSE NULL END AS druh,
       ukonn,
       nazev,
       CASE hodnota WHEN 0 THEN NULL ELSE hodnota END AS hodn,
       CASE jednotka WHEN 1 THEN 'km' WHEN 2 THEN 'hod'
                     WHEN 3 THEN CASE priznak WHEN 3 THEN NULL ELSE 'dnů' END ELSE NULL END AS jedn,
       nasled2,
       nasled,
       CASE provoz WHEN 'Y' THEN '*' ELSE NULL END AS prov
  FROM ukony
  INNER JOIN nazvyuk ON (nazvyuk.recid = ukony.ukonn);

-- View: WUKONY2
CREATE VIEW wukony2 AS SELECT ukony.recid AS recid, nazvyuk.nazev AS nazev
  FROM ukony
  INNER JOIN nazvyuk ON (ukony.ukonn = nazvyuk.recid);
