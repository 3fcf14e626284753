
                ALTER TABLE tasks ADD COLUMN favorite INTEGER DEFAULT 0;
            