<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="cs_CZ">
<context>
    <name>CommandLine</name>
    <message>
        <source>u volby --server chybí připojovací řetězec, například &quot;host=/run/postgresql dbname=servis&quot;.</source>
        <translation>the --server option lacks a connection string, for example &quot;host=/run/postgresql dbname=servis&quot;.</translation>
    </message>
    <message>
        <source>připojovací řetězec volby --server nelze přečíst: </source>
        <translation>the connection string of the --server option cannot be read: </translation>
    </message>
    <message>
        <source>připojovací řetězec volby --server obsahuje heslo. Heslo na příkazovém řádku by viděli ostatní uživatelé v seznamu procesů. Uložte ho do souboru ~/.pgpass (nebo použijte PGPASSFILE).</source>
        <translation>the connection string of the --server option contains a password. Other users would see a password on the command line in the list of processes. Keep it in the file ~/.pgpass (or use PGPASSFILE).</translation>
    </message>
    <message>
        <source>Evidence údržby strojů a vozidel.</source>
        <translation>Maintenance records of machines and vehicles.</translation>
    </message>
    <message>
        <source>Vypíše tuto nápovědu a skončí.</source>
        <translation>Displays this help and exits.</translation>
    </message>
    <message>
        <source>Vypíše název a verzi programu a skončí.</source>
        <translation>Displays the program's name and version and exits.</translation>
    </message>
    <message>
        <source>Pracuje s databází na serveru PostgreSQL a tuto volbu si zapamatuje. Připojení je řetězec knihovny libpq (například &quot;host=/run/postgresql dbname=servis user=jan&quot;) nebo adresa postgresql://...; heslo patří do souboru ~/.pgpass.</source>
        <translation>Works with a database on a PostgreSQL server and remembers this choice. The connection is a libpq connection string (for example &quot;host=/run/postgresql dbname=servis user=jan&quot;) or a postgresql://... address; a password belongs in the file ~/.pgpass.</translation>
    </message>
    <message>
        <source>připojení</source>
        <translation>connection</translation>
    </message>
    <message>
        <source>Pracuje opět se souborem databáze v pracovní složce programu a tuto volbu si zapamatuje.</source>
        <translation>Works with the database file in the program's data folder again and remembers this choice.</translation>
    </message>
    <message>
        <source>Jazyk programu: cs (česky) nebo en (anglicky); volba se zapamatuje. Bez ní mluví program jazykem pracovní plochy.</source>
        <translation>The program's language: cs (Czech) or en (English); the choice is remembered. Without it the program speaks the desktop's language.</translation>
    </message>
    <message>
        <source>jazyk</source>
        <translation>language</translation>
    </message>
    <message>
        <source>volby --server a --file nelze zadat zároveň.</source>
        <translation>the options --server and --file cannot be given together.</translation>
    </message>
    <message>
        <source>volba --lang zná jazyky cs a en.</source>
        <translation>the --lang option knows the languages cs and en.</translation>
    </message>
</context>
</TS>
