-- Builds from 482 on already have the photo application's video tables.
\connect photo
CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"comment" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id));
CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path));
INSERT INTO video_desc (path, title) VALUES ('/volume1/photo/2007/garden/MVI_0042.AVI', 'Blackbird');
