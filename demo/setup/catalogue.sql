-- SQLite has no server catalogue: the existence checks of DoSQL read these
-- views of sqlite_master in place of SQL Server's sysobjects and sysindexes.
CREATE VIEW sysobjects AS
  SELECT name, CASE type WHEN 'table' THEN 'U' WHEN 'view' THEN 'V' WHEN 'trigger' THEN 'TR' END
    AS xtype FROM sqlite_master;
CREATE VIEW sysindexes AS SELECT name FROM sqlite_master WHERE type = 'index';
