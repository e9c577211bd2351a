-- Torvelka database on a PostgreSQL server: what tells the programs working
-- on it of each other's writes. Made with the schema, and added by the
-- program to a database made before it (every statement may run again).
--
-- A transaction that wrote a table tells every program listening on the
-- channel torvelka, once it commits: "<table> <INSERT|UPDATE|DELETE|TRUNCATE>
-- <server process of the writer>", so that a program skips its own. One
-- notification per statement, and the server folds the same text sent twice
-- in one transaction: a restore of 100,000 rows sends a dozen.
CREATE OR REPLACE FUNCTION torvelka_notify() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('torvelka', lower(TG_TABLE_NAME) || ' ' || TG_OP || ' ' || pg_backend_pid());
    RETURN NULL;
END $$;

-- Every restore moves this counter on before it commits (and sends "restore
-- <server process>"): a program that read its rows before the restore finds
-- it moved and writes nothing into the new data.
CREATE SEQUENCE IF NOT EXISTS torvelka_restores;

CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON doklady
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON nazvyuk
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON proved
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON provoz
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON ukony
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
CREATE OR REPLACE TRIGGER torvelka_notify AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON zarizeni
    FOR EACH STATEMENT EXECUTE FUNCTION torvelka_notify();
