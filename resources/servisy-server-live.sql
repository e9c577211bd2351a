-- Torvelka database on a PostgreSQL server: what tells the programs working
-- on it of each other's writes. Made with the schema, and added by the
-- program to a database made before it (every statement may run again).
--
-- A transaction that wrote a table tells every program listening on the
-- channel torvelka, once it commits: "<table> <INSERT|UPDATE|DELETE|TRUNCATE>
-- <server process of the writer>", so that a program skips its own. One
-- notification per statement that changed a row (a statement that changed
-- none, such as the evaluation's flags written where they stand, tells no
-- one), and the server folds the same text sent twice in one transaction: a
-- restore of 100,000 rows sends a dozen.
CREATE OR REPLACE FUNCTION torvelka_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('torvelka', lower(TG_TABLE_NAME) || ' ' || TG_OP || ' ' || pg_backend_pid());
    RETURN NULL;
END $$;

-- Counts a statement's rows in the change counter and in the connection's
-- own count (see torvelka_changes in the schema) and tells the others, when
-- there are any. Once per statement: a trigger per row cost 10 to 60 us a
-- row, which a save that moves a device's later running states, an import
-- or a restore paid for every row.
CREATE OR REPLACE FUNCTION torvelka_rows_changed(rows bigint, tbl text, op text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    IF rows <= 0 THEN
        RETURN;
    END IF;
    PERFORM nextval('torvelka_changes') FROM generate_series(1, rows);
    PERFORM set_config('torvelka.own_changes', (torvelka_own_changes() + rows)::text, false);
    PERFORM pg_notify('torvelka', lower(tbl) || ' ' || op || ' ' || pg_backend_pid());
END $$;

-- After an insert or an update: the rows the statement wrote.
CREATE OR REPLACE FUNCTION torvelka_notify_written() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM torvelka_rows_changed((SELECT count(*) FROM torvelka_written), TG_TABLE_NAME, TG_OP);
    RETURN NULL;
END $$;

-- After a delete: the rows the statement deleted.
CREATE OR REPLACE FUNCTION torvelka_notify_deleted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM torvelka_rows_changed((SELECT count(*) FROM torvelka_deleted), TG_TABLE_NAME, TG_OP);
    RETURN NULL;
END $$;

-- Every restore moves this counter on before it commits (and sends "restore
-- <server process>"): a program that read its rows before the restore finds
-- it moved and writes nothing into the new data.
CREATE SEQUENCE IF NOT EXISTS torvelka_restores;

-- Transition tables come with one kind of change per trigger. The triggers
-- per row that counted the changes before go: these count them now.
DROP TRIGGER IF EXISTS torvelka_changed ON doklady;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON doklady
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON doklady
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON doklady
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON doklady
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
DROP TRIGGER IF EXISTS torvelka_changed ON nazvyuk;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON nazvyuk
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON nazvyuk
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON nazvyuk
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON nazvyuk
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
DROP TRIGGER IF EXISTS torvelka_changed ON proved;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON proved
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON proved
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON proved
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON proved
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
DROP TRIGGER IF EXISTS torvelka_changed ON provoz;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON provoz
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON provoz
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON provoz
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON provoz
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
DROP TRIGGER IF EXISTS torvelka_changed ON ukony;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON ukony
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON ukony
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON ukony
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON ukony
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
DROP TRIGGER IF EXISTS torvelka_changed ON zarizeni;
CREATE OR REPLACE TRIGGER torvelka_notify AFTER TRUNCATE ON zarizeni
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify_insert AFTER INSERT ON zarizeni
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_update AFTER UPDATE ON zarizeni
    REFERENCING NEW TABLE AS torvelka_written FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_written();
CREATE OR REPLACE TRIGGER torvelka_notify_delete AFTER DELETE ON zarizeni
    REFERENCING OLD TABLE AS torvelka_deleted FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify_deleted();
